/*
 * Turns the first link of a message text into a draft with title, description, site name and
 * inline thumbnail. make_link_preview takes the shared client from the cell, then
 * fetch_link_preview normalises the link, fetches and parses the page, and makes a second fetch
 * for the image. A page failure ends the draft, while an image failure only leaves the image
 * fields unset. The cell's mutex guards the client and its options; options set after a client is
 * stored no longer change it.
 */
#include "chat/previews/preview.h"

#include <boost/url/parse.hpp>

#include "json/base64.h"
#include "url/link_detect.h"
#include "chat/previews/page_parse.h"
#include "chat/previews/thumbnail.h"
#include "logging/log.h"
#include "result/try.h"

namespace murmelo::core {
namespace {

// Parameters and outer blanks are cut first, so "text/html ; charset=utf-8" passes. The comparison
// is case-sensitive and expects a lower-case type.
bool is_html(std::string_view content_type) {
  auto base = content_type.substr(0, content_type.find(';'));
  while (!base.empty() && (base.front() == ' ' || base.front() == '\t')) base.remove_prefix(1);
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.remove_suffix(1);
  return base == "text/html" || base == "application/xhtml+xml";
}

}  // namespace

Result<std::shared_ptr<LinkPreviewClient>> LinkPreviewClientCell::get(boost::asio::thread_pool& blocking) {
  {
    std::lock_guard lock(mutex_);
    if (client_) return client_;
  }
  LinkPreviewClientOptions options;
  {
    std::lock_guard lock(mutex_);
    options = options_;
  }
  // Built with the mutex released, from the options copied above, so a slow build does not hold up
  // other callers. Two first callers may both build; the later one drops its own client and
  // returns the stored one.
  VY_TRY(auto built, LinkPreviewClient::create(blocking, std::move(options)));
  std::lock_guard lock(mutex_);
  if (!client_) client_ = std::move(built);  // the first one stored wins
  return client_;
}

void LinkPreviewClientCell::set_options(LinkPreviewClientOptions options) {
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
}

Task<std::expected<std::optional<LinkPreviewDraft>, LinkPreviewError>> fetch_link_preview(
    std::shared_ptr<LinkPreviewClient> client, std::string text) {
  using E = LinkPreviewError;
  auto link = url::find_first_link(text);
  if (!link) co_return std::optional<LinkPreviewDraft>{};
  auto normal = url::normalize_link_url(*link);
  auto parsed = normal ? boost::urls::parse_absolute_uri(*normal) : boost::system::result<boost::urls::url_view>{};
  if (!normal || !parsed) co_return std::unexpected(E::of(E::Kind::blocked));
  GuardedRequest page;
  page.accept = "text/html,application/xhtml+xml;q=0.9";
  page.limit = kMaxPageBytes;
  page.deadline = client->options().page_deadline;
  page.content_type_ok = is_html;
  VY_CO_TRY(auto answer, co_await client->fetch(boost::urls::url(*parsed), std::move(page)));
  const PreviewFields fields = parse_preview_html(decode_page_text(answer.body, answer.content_type));
  LinkPreviewDraft draft;
  draft.url = *normal;
  draft.title = fields.title;
  draft.description = fields.description;
  draft.site_name = fields.site_name ? fields.site_name : site_name_from_url(answer.final_url);
  if (fields.image) {
    boost::urls::url image_url;
    // A relative address such as "/a.png" is resolved against the address that answered, not the
    // link in the text. One that does not parse or resolve just means no image.
    auto base = boost::urls::parse_uri(answer.final_url);
    auto ref = boost::urls::parse_uri_reference(*fields.image);
    if (base && ref && boost::urls::resolve(*base, *ref, image_url)) {
      // Taken before the fetch, so that download and thumbnail count against one limit.
      const auto started = std::chrono::steady_clock::now();
      GuardedRequest image;
      image.accept = "image/*";
      image.limit = kMaxImageBytes;
      image.strict = true;
      image.deadline = client->options().image_deadline;
      auto bytes = co_await client->fetch(image_url, std::move(image));
      auto log = logging::logger("murmelo_core::linkpreview");
      if (!bytes) {
        if (bytes.error().kind == E::Kind::timeout) log->debug("link preview image timed out");
        else log->debug("link preview image skipped error={}", bytes.error().display());
      } else {
        // The thumbnail shares what is left of the image's time.
        auto made = co_await run_blocking(client->blocking(), [b = std::move(bytes->body)] { return make_link_thumbnail(b); });
        // Checked once the blocking work has returned: a late thumbnail is not interrupted but
        // dropped, and the draft goes on without it.
        if (std::chrono::steady_clock::now() - started > client->options().image_deadline) {
          log->debug("link preview image timed out");
        } else if (made) {
          draft.image = json::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(made->jpeg.data()), made->jpeg.size()));
          draft.image_width = made->width;
          draft.image_height = made->height;
        }
      }
    }
  }
  // The site name does not count, because it can come from the address alone and says nothing
  // about the page.
  if (!draft.title && !draft.description && !draft.image) co_return std::unexpected(E::of(E::Kind::empty));
  co_return std::optional<LinkPreviewDraft>{std::move(draft)};
}

// The cell and the pool are held by reference, so both must outlive the task.
Task<Result<std::optional<LinkPreviewDraft>>> make_link_preview(LinkPreviewClientCell& cell,
                                                                boost::asio::thread_pool& blocking,
                                                                std::string text) {
  VY_CO_TRY(auto client, cell.get(blocking));
  auto draft = co_await fetch_link_preview(std::move(client), std::move(text));
  if (!draft) {
    logging::logger("murmelo_core::chat::e2e")->debug("no link preview error={}", draft.error().display());
    co_return std::optional<LinkPreviewDraft>{};
  }
  co_return std::move(*draft);
}

}  // namespace murmelo::core
