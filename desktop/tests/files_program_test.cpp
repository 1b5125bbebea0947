// Files in the real window against the fake service: the vy-file protocol (a picture
// shown from an attachment, a refused SVG document, a Range request of a cached
// video), a picture pasted into a chat, staged and shown in the tray from the
// staging store, and a picture picked through the desktop portal's file chooser and
// sent. Screenshots go under build/artifacts/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_service/fake_service.h"
#include "file_chooser_portal.h"
#include "json/base64.h"
#include "processes.h"
#include "program_driver.h"
#include "support/wait.h"

namespace vy::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace fake = vy::testing::fake;

// A 1 by 1 PNG.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

std::string seed(fake::FakeService& service, const std::string& conversation, const std::string& id,
                 const std::string& filename, const std::string& type, const std::string& bytes) {
  fake::Attachment a;
  a.id = id;
  a.filename = filename;
  a.content_type = type;
  a.size_bytes = static_cast<std::int64_t>(bytes.size());
  a.created_at = "2024-05-01T10:00:00Z";
  service->with_world([&](fake::World& w) {
    fake::seed_download(w, a, conversation, bytes);
    return 0;
  });
  return "vy-file://localhost/" + std::string(filename.ends_with(".mp4") ? "v" : "a") + "/" + id;
}

TEST(FilesProgram, TheFileProtocolServesPicturesVideosAndRefusesDocuments) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  fake::FakeService fake;
  const auto demo = fake::seed_demo(fake.service());
  const std::string group = fake->with_world([&](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.kind == "group" && c.member(w.account_by_login(demo[0].email)->id)) return id;
    return std::string();
  });
  ASSERT_FALSE(group.empty());
  const auto png = murmelo::json::base64_decode(kPng);
  ASSERT_TRUE(png);
  const std::string png_url = seed(fake, group, "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e01", "dot.png", "image/png",
                                   std::string(reinterpret_cast<const char*>(png->data()), png->size()));
  const std::string svg_url = seed(fake, group, "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e02", "x.svg", "image/svg+xml",
                                   "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>");
  std::string video(100000, '\0');
  for (std::size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>('a' + i % 26);
  const std::string video_id = "0b8f3c1e-7d2a-4e5b-9c6d-1a2b3c4d5e03";
  const std::string video_url = seed(fake, group, video_id, "clip.mp4", "video/mp4", video);

  vy::testing::TempDir home;
  SessionBus bus;
  ASSERT_TRUE(start_keyring(bus, home));
  fs::create_directories(home / "config" / "dod.oz.aridura");
  std::ofstream(home / "config" / "dod.oz.aridura" / "server.json")
      << json::serialize(json::object{{"server_url", fake.api_url()}});
  auto env = program_env(bus, home);
  std::erase_if(env, [](const std::string& e) { return e.starts_with("WEBKIT_") || e.starts_with("LIBGL"); });
  env.push_back("SSL_CERT_FILE=" + fake.ca_bundle().string());
  DrivenProgram program(VY_DESKTOP_PROGRAM, env);
  ASSERT_FALSE(program.session().empty()) << program.failure();
  auto signed_in = program.invoke("auth_sign_in", {{"login", demo[0].email}, {"password", demo[0].password}});
  ASSERT_TRUE(signed_in.as_object().at("ok").as_bool()) << signed_in;

  // A video streams only once it is in the file cache.
  auto fetched = program.invoke("file_fetch", {{"attachmentId", video_id}});
  ASSERT_EQ(fetched, json::parse(R"({"ok":true,"value":null})"));

  program.run(
      "window.__files = null; (async () => { const out = {};"
      "const load = (src) => new Promise((ok) => { const i = new Image(); i.onload = () => ok(i.naturalWidth);"
      "  i.onerror = () => ok(-1); i.src = src; });"
      "out.png = await load('" + png_url + "'); out.svg = await load('" + svg_url + "');"
      "try { const r = await fetch('" + video_url + "', { headers: { Range: 'bytes=10-19' } });"
      "  out.status = r.status; out.type = r.headers.get('content-type');"
      "  out.body = new TextDecoder().decode(await r.arrayBuffer()); } catch (e) { out.error = String(e); }"
      "window.__files = out; })(); return true;");
  ASSERT_TRUE(program.wait_for("return window.__files !== null;"));
  const auto out = program.run("return window.__files;");
  EXPECT_EQ(out.at("png"), json::value(1)) << out;
  EXPECT_EQ(out.at("svg"), json::value(-1)) << out;
  EXPECT_EQ(out.at("status"), json::value(206)) << out;
  EXPECT_EQ(out.at("body"), json::value(video.substr(10, 10))) << out;
  // The page sees only the headers a cross-origin read exposes; the rest are checked
  // where the responses are built.
  EXPECT_EQ(out.at("type"), json::value("video/mp4")) << out;
}


// The first demo account signed in in the real window, the demo group open.
struct DemoGroupWindow {
  fake::FakeService service;
  std::vector<fake::DemoAccount> demo = fake::seed_demo(service.service());
  std::string group = service->with_world([](fake::World& w) {
    for (const auto& [id, c] : w.conversations)
      if (c.title == "Demo group") return id;
    return std::string();
  });
  vy::testing::TempDir home;
  SessionBus bus;
  std::unique_ptr<DrivenProgram> program;
  // Where what the program writes goes, GTK's complaints among it; empty: the test's output.
  std::string log;

  // Empty once the group is open, else what did not happen.
  std::string open(std::vector<std::string> extra_env = {}) {
    if (group.empty()) return "no demo group";
    if (!start_keyring(bus, home)) return "no keyring";
    auto env = service_program_env(bus, home, service.api_url(), service.ca_bundle().string());
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    program = std::make_unique<DrivenProgram>(VY_DESKTOP_PROGRAM, env, log);
    if (program->session().empty()) return "no program: " + program->failure();
    if (!sign_in_on_screen(*program, demo[0].email, demo[0].password)) return "not signed in";
    if (!set_up_encryption(*program)) return "encryption was not set up";
    const std::string row = "button.row[data-drop-chat='" + group + "']";
    if (!program->wait_for("return !!document.querySelector(\"" + row + "\");")) return "no group row";
    program->click(program->element(row));
    if (!program->wait_for("return !!document.querySelector('section.chat textarea.cin');")) return "no composer";
    return "";
  }
};

TEST(FilesProgram, APastedPictureIsStagedAndShownInTheTray) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  DemoGroupWindow window;
  ASSERT_EQ(window.open(), "");
  DrivenProgram& program = *window.program;

  // A paste outside the text box stages the picture for the open chat.
  program.run(std::string("const b = Uint8Array.from(atob('") + kPng + "'), c => c.charCodeAt(0));"
              "const dt = new DataTransfer(); dt.items.add(new File([b], 'dot.png', { type: 'image/png' }));"
              "document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));"
              "return true;");
  // The tray's thumbnail is read back from the staging store through vy-file.
  ASSERT_TRUE(program.wait_for("const i = document.querySelector('.tray .chip-file img.chip-thumb');"
                               "return !!i && i.complete && i.naturalWidth === 1;"))
      << "the pasted picture did not show in the tray";
  EXPECT_TRUE(program.wait_for("return document.querySelector('.tray .chip-name')?.textContent === 'dot.png';"));
  save_screenshot(program, "files-tray.png");
}

// The web view records no format here, so the page hands the microphone's samples over
// and the program sends them as an Ogg Opus note.
TEST(FilesProgram, AVoiceNoteFromTheMicrophonesSamplesIsSentAsOggOpus) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  DemoGroupWindow window;
  ASSERT_EQ(window.open(), "");
  DrivenProgram& program = *window.program;

  // 1.5 s of a 440 Hz tone at 48 kHz, big-endian as audio/L16 is.
  auto staged = program.run(
      "const n = 72000, b = new Uint8Array(2 * n), d = new DataView(b.buffer);"
      "for (let i = 0; i < n; i++) d.setInt16(2 * i, Math.round(16000 * Math.sin(2 * Math.PI * 440 * i / 48000)), false);"
      "return window.__VY__.invoke('files_stage_bytes', b, {headers: {'x-vy-name': 'voice.ogg', 'x-vy-kind': 'voice',"
      " 'content-type': 'audio/L16;rate=48000;channels=1'}}).then(s => JSON.stringify(s), e => 'failed: ' + JSON.stringify(e));");
  ASSERT_TRUE(staged.is_string()) << staged;
  auto info = json::parse(std::string(staged.as_string()));
  ASSERT_TRUE(info.is_object()) << staged;
  EXPECT_EQ(info.at("name"), json::value("voice.ogg"));
  EXPECT_EQ(info.at("content_type"), json::value("audio/ogg"));

  // An odd body is not samples: refused, nothing staged.
  auto odd = program.run(
      "return window.__VY__.invoke('files_stage_bytes', new Uint8Array(3), {headers: {'x-vy-kind': 'voice',"
      " 'content-type': 'audio/L16;rate=48000'}}).then(s => 'staged', e => e.code);");
  EXPECT_EQ(odd, json::value("file.unreadable"));

  auto sent = program.invoke("chat_send_voice", {{"conversationId", window.group},
                                                 {"clientMsgId", "7b0c1e52-8f7e-4c55-9d55-31b3a3f1a001"},
                                                 {"token", info.at("token")},
                                                 {"durationMs", 1500},
                                                 {"options", nullptr}});
  ASSERT_EQ(sent.as_object().at("ok"), json::value(true)) << sent;

  // What reached the service is an Ogg Opus file of the recording's length.
  std::string uploaded;
  vy::testing::wait_until([&] {
    uploaded = window.service->with_world([](fake::World& w) {
      for (const auto& [id, u] : w.uploads.uploads)
        if (u.bytes.starts_with("OggS") && u.bytes.size() == u.length) return u.bytes;
      return std::string();
    });
    return !uploaded.empty();
  });
  ASSERT_FALSE(uploaded.empty()) << "no Ogg upload reached the service";
  EXPECT_NE(uploaded.find("OpusHead"), std::string::npos);
  vy::testing::TempDir dir;
  std::ofstream(dir / "note.ogg", std::ios::binary) << uploaded;
  const std::string cmd = "opusdec --quiet --rate 48000 '" + (dir / "note.ogg").string() + "' '" +
                          (dir / "note.raw").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(fs::file_size(dir / "note.raw"), 2u * 72000);
}

TEST(FilesProgram, APictureIsPickedThroughTheFileChooserPortalAndSent) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  DemoGroupWindow window;
  // The chooser is the test's portal on the program's bus.
  ASSERT_EQ(window.open({"GTK_USE_PORTAL=1"}), "");
  DrivenProgram& program = *window.program;
  auto& service = window.service;
  const std::string& group = window.group;

  const fs::path picture = window.home / "beach.png";
  {
    auto png = murmelo::json::base64_decode(kPng);
    ASSERT_TRUE(png);
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  FileChooserPortal portal(window.bus.address(), {picture.string()});
  ASSERT_TRUE(portal.ready()) << "no file chooser portal";
  program.click(program.element("section.chat button[aria-label='Attach files']"));
  ASSERT_TRUE(program.wait_for("const i = document.querySelector('.tray .chip-file img.chip-thumb');"
                               "return !!i && i.complete && i.naturalWidth === 1;"))
      << "the picked picture did not show in the tray";
  EXPECT_EQ(portal.asked(), 1);
  EXPECT_TRUE(program.wait_for("return document.querySelector('.tray .chip-name')?.textContent === 'beach.png';"));
  save_screenshot(program, "files-picked-tray.png");

  // A file message, or an encrypted one when the group is encrypted.
  const auto file_messages = [&] {
    return service->with_world([&](fake::World& w) {
      std::size_t n = 0;
      for (const auto& m : w.conversations.at(group).messages)
        if (m.kind == "file" || m.kind == "encrypted") ++n;
      return n;
    });
  };
  const std::size_t before = file_messages();
  program.click(program.element("section.chat .cmp-send"));
  vy::testing::wait_until([&] { return file_messages() != before; }, vy::testing::kPatience, std::chrono::milliseconds(100));
  EXPECT_EQ(file_messages(), before + 1) << "the picked picture was not sent";
  EXPECT_TRUE(program.wait_for("return !document.querySelector('.tray');")) << "the tray kept the sent picture";
  save_screenshot(program, "files-picked-sent.png");
}

// The output of a shell command, its last line break dropped.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, f)) out += buffer;
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The program's own file dialog on `display` (GTK's, without a portal): the visible
// window of no title that is not the 1 by 1 helper window, or empty.
std::string gtk_file_dialog(const std::string& display) {
  const std::string x = "DISPLAY=" + display + " xdotool ";
  return output_of("for w in $(" + x + "search --onlyvisible --name '.*' 2>/dev/null); do"
                   " [ -z \"$(" + x + "getwindowname $w)\" ] && ! " + x + "getwindowgeometry $w | grep -q ' 1x1$' && echo $w;"
                   " done | tail -1");
}

// GTK's own file dialogs opened and left as a user does: the file picker and the group
// photo's, each typed into at once (the location field opens with the first key) and
// closed with Escape. GTK complains of nothing in the program's log.
TEST(FilesProgram, FileDialogsOpenedTypedIntoAndClosedLeaveNoGtkCritical) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  ASSERT_EQ(std::system("command -v xdotool > /dev/null"), 0) << "no xdotool";
  DemoGroupWindow window;
  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  window.log = (window.home / "program.log").string();
  ASSERT_EQ(window.open({"DISPLAY=" + display.name()}), "");
  DrivenProgram& program = *window.program;
  const std::string x = "DISPLAY=" + display.name() + " xdotool ";
  // The program's own window has no title either: a dialog is another one.
  const std::string main_window = gtk_file_dialog(display.name());
  ASSERT_FALSE(main_window.empty()) << "no window of the program";
  const auto type_and_close = [&](const std::string& what) {
    SCOPED_TRACE(what);
    std::string dialog;
    ASSERT_TRUE(vy::testing::wait_until([&] { return (dialog = gtk_file_dialog(display.name())) != main_window; }))
        << "no file dialog";
    // Typed at once: the first key opens the location field, ctrl+l then takes it to the path.
    ASSERT_EQ(std::system((x + "windowfocus --sync " + dialog + " && " + x + "type --delay 30 'notes' && " + x +
                           "key ctrl+l && " + x + "type --delay 30 '/tmp'").c_str()),
              0);
    // Escape closes the location's completion first, then the dialog.
    EXPECT_TRUE(vy::testing::wait_until([&] {
      [[maybe_unused]] const int pressed =
          std::system((x + "windowfocus --sync " + dialog + " > /dev/null 2>&1 && " + x + "key Escape > /dev/null 2>&1").c_str());
      return gtk_file_dialog(display.name()) == main_window;
    }, vy::testing::kPatience, std::chrono::milliseconds(500)))
        << "the dialog stayed open";
  };
  program.click(program.element("section.chat button[aria-label='Attach files']"));
  ASSERT_NO_FATAL_FAILURE(type_and_close("the file picker"));
  program.click(program.element("section.chat button[aria-label='Attach files']"));
  ASSERT_NO_FATAL_FAILURE(type_and_close("the file picker again"));
  EXPECT_TRUE(program.wait_for("return !document.querySelector('.tray');")) << "a file was staged from a closed dialog";
  program.click(program.element("section.chat:not([data-ghost]) .chat-head .ib[aria-pressed]"));
  ASSERT_TRUE(program.wait_for("const b = [...document.querySelectorAll('[data-testid=info-panel] button')]"
                               ".find((x) => x.textContent.trim() === 'Add photo'); if (b) b.click(); return !!b;"))
      << "no Add photo in the group's info panel";
  ASSERT_NO_FATAL_FAILURE(type_and_close("the group photo's picker"));
  // The window still answers, and its log holds no complaint of GTK's.
  EXPECT_EQ(program.invoke("files_limits", {}).at("ok"), json::value(true));
  const std::string log = slurp(window.log);
  EXPECT_EQ(log.find("Gtk-CRITICAL"), std::string::npos) << log;
  EXPECT_NE(log.find("signed in"), std::string::npos) << "the program's log was not kept: " << log;
}

// A user who looks a while in the file dialog for a group's photo, then leaves the window
// alone: the web view's script context is replaced during such a rest, and an answer made
// in the one the dialog had outlived crashed the program when WebKit let the next one go.
// The pauses are the user's; what is waited for is what the window shows.
TEST(FilesProgram, AGroupPhotoChosenAfterALongLookLeavesTheWindowRunning) {
  if (!can_run_program()) GTEST_SKIP() << "no X display or WebKitWebDriver";
  ASSERT_EQ(std::system("command -v xdotool > /dev/null"), 0) << "no xdotool";
  DemoGroupWindow window;
  OwnDisplay display;
  ASSERT_FALSE(display.name().empty()) << "no X server";
  ASSERT_EQ(window.open({"DISPLAY=" + display.name()}), "");
  DrivenProgram& program = *window.program;
  const fs::path picture = window.home / "team.png";
  {
    auto png = murmelo::json::base64_decode(kPng);
    ASSERT_TRUE(png);
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  // The program's own window has no title either: the dialog is another one.
  const std::string main_window = gtk_file_dialog(display.name());
  ASSERT_FALSE(main_window.empty()) << "no window of the program";
  program.click(program.element("section.chat:not([data-ghost]) .chat-head .ib[aria-pressed]"));
  ASSERT_TRUE(program.wait_for("const b = [...document.querySelectorAll('[data-testid=info-panel] button')]"
                               ".find((x) => x.textContent.trim() === 'Add photo'); if (b) b.click(); return !!b;"))
      << "no Add photo in the group's info panel";
  std::string dialog;
  ASSERT_TRUE(vy::testing::wait_until([&] { return (dialog = gtk_file_dialog(display.name())) != main_window; }))
      << "no file dialog";
  // Past the web view's 10 seconds of rest (counted from the page's last command), then
  // more commands before the choice.
  std::this_thread::sleep_for(std::chrono::seconds(15));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(program.invoke("files_limits", {}).at("ok"), json::value(true));
  const std::string x = "DISPLAY=" + display.name() + " xdotool ";
  // The location field comes a moment after its key, and takes the path a moment before
  // Return. A busy machine can lose keys on the way: the path is typed again over what the
  // field holds until the dialog has gone.
  EXPECT_TRUE(vy::testing::wait_until([&] {
    [[maybe_unused]] const int typed = std::system(
        (x + "windowfocus --sync " + dialog + " > /dev/null 2>&1 && " + x + "key ctrl+l && sleep 0.5 && " + x +
         "key ctrl+a && " + x + "type --delay 20 '" + picture.string() + "' && sleep 0.5 && " + x + "key Return")
            .c_str());
    return gtk_file_dialog(display.name()) == main_window;
  }, vy::testing::kPatience, std::chrono::milliseconds(1000)))
      << "the file dialog did not take the picture's path";
  ASSERT_TRUE(program.wait_for("return [...document.querySelectorAll('[data-testid=info-panel] button')]"
                               ".some((x) => x.textContent.trim() === 'Photo');"))
      << "the chosen photo did not become the group's";
  // Then the window is left alone past another rest.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  EXPECT_EQ(program.run("return 1 + 1;"), json::value(2)) << "the window's process is gone";
  EXPECT_EQ(program.invoke("files_limits", {}).at("ok"), json::value(true)) << "the program no longer answers";
}

}  // namespace
}  // namespace vy::desktop::testing
