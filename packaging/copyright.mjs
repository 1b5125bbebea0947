#!/usr/bin/env node
// Writes the package's copyright file (Debian's machine-readable format) to standard
// output: the program's own code, then every component built into it with its licence:
// SQLCipher, the header-only libraries (Boost, stb, date), and the web UI's runtime
// packages (the two font families among them) as the lock file names them, each
// package's copyright line read from its own licence file when ui/node_modules holds it.
//
//   node packaging/copyright.mjs > copyright
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const top = join(dirname(fileURLToPath(import.meta.url)), "..");
const ui = join(top, "ui");
const lock = JSON.parse(readFileSync(join(ui, "package-lock.json"), "utf8"));

// npm's licence expressions in the copyright format's short names.
const shortName = (spdx) =>
  spdx
    .replace(/^\((.*)\)$/, "$1")
    .split(/\s+(AND|OR)\s+/)
    .map((part) => (part === "AND" ? "and" : part === "OR" ? "or" : { MIT: "Expat", "BSD-3-Clause": "BSD-3-clause" }[part] ?? part))
    .join(" ");

// The package's own "Copyright ..." line, without the word and the sign, cut at its
// first sentence; none when its licence file is not at hand.
function copyrightOf(folder) {
  let files = [];
  try {
    files = readdirSync(join(ui, folder));
  } catch {
    return null;
  }
  const file = files.find((f) => /^licen[cs]e/i.test(f));
  if (!file) return null;
  const line = readFileSync(join(ui, folder, file), "utf8")
    .split("\n")
    .find((l) => /^\s*copyright\s*(\(c\)|©|[0-9])/i.test(l));
  if (!line) return null;
  return line
    .trim()
    .replace(/^copyright\s*(\(c\)|©)?\s*/i, "")
    .replace(/\s*\(MIT License\)$/, "")
    .replace(/\.?\s+All rights reserved\..*$/, "")
    .replace(/^(.{20,}?\))\s+\S+\.ttf:.*$/, "$1")
    .replace(/^(.{20,}?\)) \S.*$/, "$1")
    .trim();
}

const packages = Object.entries(lock.packages)
  .filter(([path, p]) => path && !p.dev)
  .map(([path, p]) => ({ path, name: path.replace(/^.*node_modules\//, ""), version: p.version, license: shortName(p.license) }))
  .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));

const out = [];
const para = (lines) => out.push(lines.join("\n"), "");

para([
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
  "Upstream-Name: vy",
  "Comment: The program links SQLCipher statically (Debian 12 ships only its version 3),",
  " compiles in the header-only libraries Boost, stb and date, and embeds its web",
  " interface, built from the npm packages listed below (the fonts among them).",
]);
para([
  "Files: *",
  "Copyright: 2026 The Vy developers",
  "License: proprietary",
  " All rights reserved. This program may be used and copied only as its",
  " licence agreement allows.",
]);
para(["Files: third_party/sqlcipher/*", "Copyright: 2008-2023 Zetetic LLC", "License: BSD-3-clause-Zetetic"]);
para(["Files: usr/include/boost/*", "Copyright: Boost project contributors", "License: BSL-1.0"]);
para(["Files: usr/include/stb/*", "Copyright: 2014-2022 Sean Barrett <sean@nothings.org>", "License: public-domain or Expat"]);
para(["Files: usr/include/date/*", "Copyright: 2015-2019 Howard Hinnant and the date contributors", "License: Expat"]);
for (const p of packages) {
  para([
    `Files: ui/${p.path}/*`,
    `Copyright: ${copyrightOf(p.path) ?? `the authors of ${p.name}`}`,
    `License: ${p.license}`,
    `Comment: ${p.name} ${p.version}, part of the embedded web interface.`,
  ]);
}

// The texts of every licence named above.
const texts = {
  "BSD-3-clause-Zetetic": `Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions are met:
    * Redistributions of source code must retain the above copyright
      notice, this list of conditions and the following disclaimer.
    * Redistributions in binary form must reproduce the above copyright
      notice, this list of conditions and the following disclaimer in the
      documentation and/or other materials provided with the distribution.
    * Neither the name of the ZETETIC LLC nor the
      names of its contributors may be used to endorse or promote products
      derived from this software without specific prior written permission.

THIS SOFTWARE IS PROVIDED BY ZETETIC LLC ''AS IS'' AND ANY
EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED
WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE
DISCLAIMED. IN NO EVENT SHALL ZETETIC LLC BE LIABLE FOR ANY
DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES
(INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES;
LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND
ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT
(INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS
SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.`,
  "BSD-3-clause": `Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions are met:

1. Redistributions of source code must retain the above copyright notice, this
   list of conditions and the following disclaimer.

2. Redistributions in binary form must reproduce the above copyright notice,
   this list of conditions and the following disclaimer in the documentation
   and/or other materials provided with the distribution.

3. Neither the name of the copyright holder nor the names of its
   contributors may be used to endorse or promote products derived from
   this software without specific prior written permission.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE
DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE
FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL
DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR
SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION) HOWEVER
CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY,
OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE
OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.`,
  Expat: `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.`,
  ISC: `Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted, provided that the above
copyright notice and this permission notice appear in all copies.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES
WITH REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF
MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR
ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN
ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF
OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.`,
  "0BSD": `Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted.

THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH
REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY
AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT,
INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM
LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR
OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR
PERFORMANCE OF THIS SOFTWARE.`,
  "BSL-1.0": `Permission is hereby granted, free of charge, to any person or organization
obtaining a copy of the software and accompanying documentation covered by
this license (the "Software") to use, reproduce, display, distribute,
execute, and transmit the Software, and to prepare derivative works of the
Software, and to permit third-parties to whom the Software is furnished to
do so, all subject to the following:

The copyright notices in the Software and this entire statement, including
the above license grant, this restriction and the following disclaimer,
must be included in all copies of the Software, in whole or in part, and
all derivative works of the Software, unless such copies or derivative
works are solely in the form of machine-executable object code generated by
a source language processor.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE, TITLE AND NON-INFRINGEMENT. IN NO EVENT
SHALL THE COPYRIGHT HOLDERS OR ANYONE DISTRIBUTING THE SOFTWARE BE LIABLE
FOR ANY DAMAGES OR OTHER LIABILITY, WHETHER IN CONTRACT, TORT OR OTHERWISE,
ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
DEALINGS IN THE SOFTWARE.`,
  "public-domain": `stb's licence offers it as an alternative to the Expat licence: this software
is in the public domain. Anyone is free to copy, modify, publish, use,
compile, sell, or distribute this software, either in source code form or as
a compiled binary, for any purpose, commercial or non-commercial, and by any
means.`,
  "Unicode-3.0": `NOTICE TO USER: Carefully read the following legal agreement. BY
DOWNLOADING, INSTALLING, COPYING OR OTHERWISE USING DATA FILES, AND/OR
SOFTWARE, YOU UNEQUIVOCALLY ACCEPT, AND AGREE TO BE BOUND BY, ALL OF THE
TERMS AND CONDITIONS OF THIS AGREEMENT. IF YOU DO NOT AGREE, DO NOT
DOWNLOAD, INSTALL, COPY, DISTRIBUTE OR USE THE DATA FILES OR SOFTWARE.

Permission is hereby granted, free of charge, to any person obtaining a
copy of data files and any associated documentation (the "Data Files") or
software and any associated documentation (the "Software") to deal in the
Data Files or Software without restriction, including without limitation
the rights to use, copy, modify, merge, publish, distribute, and/or sell
copies of the Data Files or Software, and to permit persons to whom the
Data Files or Software are furnished to do so, provided that either (a)
this copyright and permission notice appear with all copies of the Data
Files or Software, or (b) this copyright and permission notice appear in
associated Documentation.

THE DATA FILES AND SOFTWARE ARE PROVIDED "AS IS", WITHOUT WARRANTY OF ANY
KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT OF
THIRD PARTY RIGHTS.

IN NO EVENT SHALL THE COPYRIGHT HOLDER OR HOLDERS INCLUDED IN THIS NOTICE
BE LIABLE FOR ANY CLAIM, OR ANY SPECIAL INDIRECT OR CONSEQUENTIAL DAMAGES,
OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS,
WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION,
ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THE DATA
FILES OR SOFTWARE.

Except as contained in this notice, the name of a copyright holder shall
not be used in advertising or otherwise to promote the sale, use or other
dealings in these Data Files or Software without prior written
authorization of the copyright holder.`,
  "Apache-2.0": `Licensed under the Apache License, Version 2.0 (the "License"); you may not
use this file except in compliance with the License.

Unless required by applicable law or agreed to in writing, software
distributed under the License is distributed on an "AS IS" BASIS, WITHOUT
WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the
License for the specific language governing permissions and limitations
under the License.

On Debian systems, the complete text of the Apache License, Version 2.0, can
be found in "/usr/share/common-licenses/Apache-2.0".`,
};

// The SIL Open Font License is long and its text fixed: taken from the font package
// that carries it.
function ofl() {
  const font = packages.find((p) => p.license === "OFL-1.1");
  if (!font) return null;
  let text;
  try {
    text = readFileSync(join(ui, font.path, "LICENSE"), "utf8");
  } catch {
    return null;
  }
  const start = text.indexOf("SIL OPEN FONT LICENSE");
  return start >= 0 ? text.slice(start).trim() : null;
}
texts["OFL-1.1"] = ofl() ??
  `This Font Software is licensed under the SIL Open Font License, Version 1.1,
available with a FAQ at https://openfontlicense.org.`;

const used = new Set(["BSD-3-clause-Zetetic", "BSL-1.0", "public-domain", "Expat"]);
for (const p of packages) for (const part of p.license.split(/ (?:and|or) /)) used.add(part);
for (const name of [...used].sort()) {
  const text = texts[name];
  if (!text) throw new Error(`no text for the licence ${name}`);
  const body = text.split("\n").map((l) => (l.trim() === "" ? " ." : ` ${l}`.trimEnd()));
  para([`License: ${name}`, ...body]);
}
process.stdout.write(out.join("\n").replace(/\n+$/, "\n"));
