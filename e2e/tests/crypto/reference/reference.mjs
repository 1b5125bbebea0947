// Reads seeded ML-KEM-768 and X-Wing cases (JSON, hex) and writes what the
// reference implementation makes of them. Used only by the crypto tests.
//
//   node reference.mjs cases.json answers.json
import fs from 'node:fs';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ml_kem768_x25519 } from '@noble/post-quantum/hybrid.js';

const [input, output] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(input, 'utf8'));
const h = (s) => Uint8Array.from(Buffer.from(s, 'hex'));
const x = (b) => Buffer.from(b).toString('hex');

const mlkem = cases.mlkem.map((c) => {
  const { publicKey, secretKey } = ml_kem768.keygen(h(c.d + c.z));
  const { cipherText, sharedSecret } = ml_kem768.encapsulate(publicKey, h(c.m));
  return {
    ek: x(publicKey),
    dk: x(secretKey),
    ct: x(cipherText),
    ss: x(sharedSecret),
    ss_decaps: x(ml_kem768.decapsulate(cipherText, secretKey)),
    ss_forged: x(ml_kem768.decapsulate(h(c.forged_ct), secretKey)),
  };
});

const xwing = cases.xwing.map((c) => {
  const { publicKey } = ml_kem768_x25519.keygen(h(c.seed));
  const { cipherText, sharedSecret } = ml_kem768_x25519.encapsulate(publicKey, h(c.eseed));
  return {
    pk: x(publicKey),
    ct: x(cipherText),
    ss: x(sharedSecret),
    ss_decaps: x(ml_kem768_x25519.decapsulate(cipherText, h(c.seed))),
  };
});

fs.writeFileSync(output, JSON.stringify({ mlkem, xwing }));
