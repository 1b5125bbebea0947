// End-to-end routes: the encryption configuration, key directories, the account key,
// device registration (its certificate checked against the account key), key packages,
// the recovery record and the reset. One account key per account: a different one is
// refused until the account's encryption is reset.

#include "fake_service/realtime_frames.h"
#include "fake_service/service.h"
#include "identity/certificate.h"
#include "json/base64.h"

namespace vy::testing::fake {
namespace {

namespace json = boost::json;
using Bytes = std::vector<std::uint8_t>;

std::string b64(const Bytes& b) { return murmelo::json::base64_encode(b); }

// A missing field and one that is not text give the same none, so callers answer both with one
// 400.
std::optional<Bytes> b64_field(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::nullopt;
  return murmelo::json::base64_decode(std::string_view(v->as_string()));
}

// Creates an empty account on first use, so a handler gets a reference it can write to without a
// lookup. Routes that only look at accounts, such as directory, use find and leave no entry
// behind.
E2eAccount& account_of(Ctx& ctx) { return ctx.w.e2e.accounts[ctx.me->id]; }

json::object device_json(const E2eDevice& d) {
  return {{"device_id", d.device_id},
          {"suite", d.suite},
          {"signature_key", b64(d.signature_key)},
          {"certificate", b64(d.certificate)}};
}

Response config(Ctx& ctx) {
  const auto& e = ctx.w.e2e;
  // A service without end-to-end encryption has no configuration to read: its direct
  // chats stay plain.
  if (e.mode == "none") return ctx.problem(404, "e2e.not_available");
  return Response::json(200, json::object{{"mode", e.mode}, {"required", e.required}, {"suite", e.suite},
                                          {"max_group_devices", 50}});
}

Response directory(Ctx& ctx) {
  const std::string user = lower_ascii(ctx.params.at(0));
  if (!ctx.w.account(user)) return ctx.problem(404, "user.not_found");
  // A known user who never set up encryption gets 200 with a null key and two empty lists, not
  // 404.
  json::object out{{"user_id", user}, {"account_key", nullptr}, {"devices", json::array{}},
                   {"revoked_devices", json::array{}}};
  const auto it = ctx.w.e2e.accounts.find(user);
  if (it != ctx.w.e2e.accounts.end()) {
    if (it->second.account_key)
      out["account_key"] = json::object{{"id", it->second.account_key_id}, {"public_key", b64(*it->second.account_key)}};
    // After a reset the key is null while the old devices are still listed as revoked. A device
    // removed and then registered again stands in both lists, since register_device adds a new
    // entry beside the revoked one.
    for (const auto& d : it->second.devices)
      out[d.revoked ? "revoked_devices" : "devices"].as_array().push_back(device_json(d));
  }
  return Response::json(200, out);
}

// The first step of setting up: register_device and put_recovery answer "e2e.needs_setup" until
// the account has a key.
Response put_account_key(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto key = b64_field(*body, "public_key");
  if (!key || key->size() != 32) return ctx.problem(400, "request.invalid");
  auto& a = account_of(ctx);
  // Sending the same key again succeeds and keeps its id, so a client that lost the answer can
  // simply repeat the request.
  if (a.account_key) {
    if (*a.account_key != *key) return ctx.problem(409, "e2e.already_set_up");
    return Response::no_content();
  }
  a.account_key = *key;
  a.account_key_id = new_uuid();
  return Response::no_content();
}

Response register_device(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  const auto* suite = body->if_contains("suite");
  auto key = b64_field(*body, "signature_key");
  auto cert = b64_field(*body, "certificate");
  if (!suite || !suite->is_int64() || !key || !cert) return ctx.problem(400, "request.invalid");
  const auto s = suite->as_int64();
  // With just these two values let through, the casts to 16 bits below lose nothing.
  if (s != 1 && s != 16) return ctx.problem(400, "request.invalid");
  auto& a = account_of(ctx);
  if (!a.account_key) return ctx.problem(409, "e2e.needs_setup");
  // The device id comes from the session and not from the body, so a caller can register no device
  // but the one it is signed in on.
  const std::string device = ctx.session->device.id;
  if (!murmelo::e2e::identity::verify_device_certificate(*a.account_key, ctx.me->id, device,
                                                         static_cast<std::uint16_t>(s), *key, *cert))
    return ctx.problem(400, "e2e.bad_certificate");
  // Revoked entries are passed over: a device that was removed does not come back to life but gets
  // a fresh entry below.
  for (auto& d : a.devices)
    if (d.device_id == device && !d.revoked) {
      // The packages held so far were uploaded under the old signature key, so a changed key drops
      // them and the device must upload new ones. Registering again with the same key keeps them.
      if (d.signature_key != *key) d.key_packages.clear();
      d.suite = static_cast<std::uint16_t>(s);
      d.signature_key = *key;
      d.certificate = *cert;
      return Response::no_content();
    }
  // The new entry is not revoked and holds no key packages, so claim passes it over until some are
  // uploaded. Name, platform and version are copied from the session because my_devices falls back
  // on them once no session has this device.
  a.devices.push_back(E2eDevice{device, static_cast<std::uint16_t>(s), *key, *cert, false, {}, ctx.w.now_text(),
                                ctx.session->device.name, ctx.session->device.platform,
                                ctx.session->device.app_version});
  // Sent for a new entry alone; the update above returns earlier and tells nobody.
  ctx.to_user(ctx.me->id, e2e_device_added_frame(device));
  return Response::no_content();
}

Response remove_device(Ctx& ctx) {
  const std::string device = lower_ascii(ctx.params.at(0));
  auto& a = account_of(ctx);
  for (auto& d : a.devices)
    if (d.device_id == device && !d.revoked) {
      // The entry is marked and not erased, because directory lists it under revoked_devices and
      // sender_revoked needs it to refuse the device's later posts. Removing it a second time
      // gives 404.
      d.revoked = true;
      d.key_packages.clear();
      return Response::no_content();
    }
  return ctx.problem(404, "e2e.device_not_found");
}

Response upload_key_packages(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  const auto* list = body->if_contains("key_packages");
  if (!list || !list->is_array()) return ctx.problem(400, "request.invalid");
  auto& a = account_of(ctx);
  // Points into a.devices, which must not grow while the pointer is in use.
  E2eDevice* mine = nullptr;
  for (auto& d : a.devices)
    if (d.device_id == ctx.session->device.id && !d.revoked) mine = &d;
  if (!mine) return ctx.problem(409, "e2e.needs_setup");
  // Everything is decoded before anything is stored, so one bad entry refuses the whole list and
  // leaves the device as it was.
  std::vector<Bytes> packages;
  for (const auto& v : list->as_array()) {
    if (!v.is_string()) return ctx.problem(400, "request.invalid");
    auto kp = murmelo::json::base64_decode(std::string_view(v.as_string()));
    if (!kp || kp->empty()) return ctx.problem(400, "request.invalid");
    packages.push_back(std::move(*kp));
  }
  // All or nothing: with a limit of 100 and 98 held, three more are refused and not cut down to
  // two.
  if (mine->key_packages.size() + packages.size() > ctx.w.e2e.max_key_packages)
    return ctx.problem(409, "e2e.key_packages_full");
  for (auto& kp : packages) mine->key_packages.push_back(std::move(kp));
  // "free" is the number of packages now held for others to claim, not the room left.
  return Response::json(200, json::object{{"free", mine->key_packages.size()}});
}

// The caller must have made sure that recovery_blob is set, since it is dereferenced here;
// get_recovery checks it and put_recovery has just stored it.
json::object recovery_json(const E2eAccount& a) {
  return {{"version", a.recovery_version}, {"blob", b64(*a.recovery_blob)}};
}

Response get_recovery(Ctx& ctx) {
  auto& a = account_of(ctx);
  if (!a.recovery_blob) return ctx.problem(404, "e2e.no_recovery");
  return Response::json(200, recovery_json(a));
}

Response put_recovery(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  auto blob = b64_field(*body, "blob");
  // The fixed size also keeps the comparison below in bounds: it reads bytes 1 to 32, the length
  // put_account_key demands of a key.
  if (!blob || blob->size() != 93) return ctx.problem(400, "request.invalid");
  auto& a = account_of(ctx);
  if (!a.account_key) return ctx.problem(409, "e2e.needs_setup");
  // The blob names the account key it holds: only the account's own key is kept.
  if (!std::equal(a.account_key->begin(), a.account_key->end(), blob->begin() + 1))
    return ctx.problem(409, "e2e.already_set_up");
  // A stored blob is not overwritten, not even by the same bytes; reset clears it and makes room
  // for another.
  if (a.recovery_blob) return ctx.problem(409, "e2e.recovery_stale");
  a.recovery_blob = *blob;
  // reset leaves the version alone, so a blob stored after a reset gets the next number and cannot
  // be mistaken for the earlier one.
  a.recovery_version += 1;
  return Response::json(200, recovery_json(a));
}

Response reset(Ctx& ctx) {
  auto body = body_object(ctx.req);
  if (!body) return ctx.problem(400, "request.invalid");
  const auto* password = body->if_contains("password");
  if (!password || !password->is_string()) return ctx.problem(400, "request.invalid");
  // Checked before anything is touched, so a wrong password leaves keys and devices in place.
  if (std::string_view(password->as_string()) != ctx.me->password) return ctx.problem(403, "password.current_wrong");
  auto& a = account_of(ctx);
  a.account_key.reset();
  a.recovery_blob.reset();
  // The devices stay as revoked entries, so others still see in directory that they are out.
  // Afterwards the account starts again with put_account_key, then register_device.
  for (auto& d : a.devices) {
    d.revoked = true;
    d.key_packages.clear();
  }
  return Response::no_content();
}

}  // namespace

// GET on v1/e2e/devices and the claim of key packages are added by add_e2e_group_routes; the two
// lists share path prefixes, so a new path should be checked against both.
void add_e2e_routes(std::vector<Route>& r) {
  r.push_back({"GET", "v1/e2e/config", true, config});
  r.push_back({"GET", "v1/e2e/users/{}/devices", true, directory});
  r.push_back({"PUT", "v1/e2e/account-key", true, put_account_key});
  r.push_back({"POST", "v1/e2e/devices", true, register_device});
  r.push_back({"DELETE", "v1/e2e/devices/{}", true, remove_device});
  r.push_back({"POST", "v1/e2e/key-packages", true, upload_key_packages});
  r.push_back({"GET", "v1/e2e/recovery", true, get_recovery});
  r.push_back({"PUT", "v1/e2e/recovery", true, put_recovery});
  r.push_back({"POST", "v1/e2e/reset", true, reset});
}

}  // namespace vy::testing::fake
