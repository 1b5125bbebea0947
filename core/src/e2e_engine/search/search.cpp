/*
 * Runs a message search over the service and the local history and joins the two into one page.
 * Without account keys only the service is asked; for an encrypted chat only the local store is.
 * Otherwise the local page is read first, then the service is asked with the same offset, and the
 * merge adds the local hits to its answer or, when the service is unavailable, to an empty one.
 * Paging holds together only while both sides use the same page size.
 */
#include "e2e_engine/search/search.h"

#include <algorithm>

#include "api/send.h"
#include "chat/state/encrypted_check.h"
#include "e2e_engine/search/local_search.h"
#include "history_store/errors.h"
#include "logging/log.h"
#include "session/session_end.h"

namespace murmelo::core {

namespace {

constexpr std::string_view kFlowTarget = "murmelo_core::chat::e2e";

// Offline, a timeout and the statuses 502, 503 and 504 mean the service could not answer. Other
// errors, a 500 or a 401 for example, are answers in their own right and reach the caller.
bool fallback_error(const ClientError& e) {
  if (e.get<ClientError::Offline>() || e.get<ClientError::Timeout>()) return true;
  const auto* s = e.get<ClientError::Server>();
  return s && (s->status == 502 || s->status == 503 || s->status == 504);
}

// A time that cannot be parsed counts as 0, which puts the message last among those dated after
// 1970 when sorting newest first.
std::int64_t created_ms(const Message& m) {
  auto ms = ms_from_rfc3339(m.created_at);
  return ms ? *ms : 0;
}

// The page size of a search that the service answers too: its pages and the local
// ones keep in step, so one offset names the same place in both.
std::uint32_t joint_page_size(const SearchQuery& query) { return std::min<std::uint32_t>(local_page_size(query), 50); }

// The local search reads and decrypts the store: on the blocking pool, never on a
// runtime worker.
Task<LocalSearchPage> local_hits(SessionCore& session, const SearchQuery& query, std::uint32_t page) {
  // The job holds its own copy of the query but only a reference to the session, which must
  // outlive it.
  co_return co_await run_blocking(session.blocking, [&session, query, page] { return search_local_page(session, query, page); });
}

// One page of an encrypted chat's local hits, counted over all of them.
MessageSearchResults local_page(LocalSearchPage local, const SearchQuery& query) {
  // Must be the size the local search was run with, as search_messages does; the cap of 50 is not
  // applied, since the service takes no part. With offset 20, page 20 and more hits, next_offset
  // is 40.
  const std::uint32_t page = local_page_size(query);
  MessageSearchResults results;
  results.estimated_total = local.total;
  if (local.more) results.next_offset = query.offset + page;
  // The local search keeps no count of links, hence the 0.
  if (query.facets) results.facets = SearchFacets{local.total, local.files, local.media, 0};
  const auto terms = highlight_terms(query.q);
  for (auto& m : local.items) {
    // Reads the id and body before the next line moves the message away.
    results.highlights[m.id] = SearchHighlights{highlight_ranges(m.body, terms), {}};
    results.items.push_back(std::move(m));
  }
  return results;
}

}  // namespace

// Leaves out whatever the query does not set. A query for "tax" with newest and limit 80 gives
// q=tax, sort=newest, limit=50.
QueryPairs search_query_pairs(const SearchQuery& q) {
  QueryPairs pairs{{"q", q.q}};
  if (q.conversation_id) pairs.emplace_back("conversation_id", q.conversation_id->to_string());
  if (q.from) pairs.emplace_back("from", q.from->to_string());
  if (q.after) pairs.emplace_back("after", *q.after);
  if (q.before) pairs.emplace_back("before", *q.before);
  if (q.kind) pairs.emplace_back("kind", std::string(search_kind_text(*q.kind)));
  if (q.newest) pairs.emplace_back("sort", "newest");
  if (q.offset != 0) pairs.emplace_back("offset", std::to_string(q.offset));
  // The same cap as joint_page_size: if they differed, one offset would name different places on
  // the two sides and hits would be skipped or repeated.
  if (q.limit != 0) pairs.emplace_back("limit", std::to_string(std::min<std::uint32_t>(q.limit, 50)));
  if (q.facets) pairs.emplace_back("facets", "kinds");
  return pairs;
}

Task<Result<MessageSearchResults>> fetch_search_results(const ApiContext& api, std::string_view token,
                                                        const SearchQuery& query) {
  auto request = build_api_request(api, HttpMethod::get, "v1/search/messages", token);
  add_query(request, search_query_pairs(query));
  auto decode = [](std::string_view body) -> std::optional<MessageSearchResults> {
    // The reason for a failed read is dropped here; send_json only learns that the body did not
    // decode.
    auto r = read_search_results(body);
    if (!r) return std::nullopt;
    return std::move(*r);
  };
  co_return co_await send_json(std::move(request), decode);
}

// A merged page can hold the items of both sides, yet next_offset moves on by one page, because
// each side applies the offset to its own hits. A next_offset set by the service is kept.
void merge_search_results(MessageSearchResults& results, LocalSearchPage local, const SearchQuery& query,
                          std::uint32_t page) {
  // The local hits past this page go on where the service's end.
  if (local.more && !results.next_offset) results.next_offset = query.offset + page;
  if (local.total == 0) return;
  const auto terms = highlight_terms(query.q);
  // Local hits that the service's page already holds, so they are not added to the total twice.
  // With local.total 7 and one such hit, `added` is 6 and an estimated_total of 40 becomes 46.
  std::uint32_t known = 0;
  for (auto& m : local.items) {
    // On a shared id the service's message and its highlights stay, and the local copy is dropped.
    if (std::any_of(results.items.begin(), results.items.end(), [&](const Message& s) { return s.id == m.id; })) {
      ++known;
      continue;
    }
    results.highlights[m.id] = SearchHighlights{highlight_ranges(m.body, terms), {}};
    results.items.push_back(std::move(m));
  }
  // Counted over every local hit, so the counts are the same on every page.
  const std::uint32_t added = local.total - known;
  results.estimated_total += added;
  if (results.facets) {
    results.facets->all += added;
    results.facets->files += local.files;
    results.facets->media += local.media;
  }
  // Sorts this page only. The sort is stable, so messages of the same time keep the service's
  // ahead of the local ones.
  if (query.newest && results.items.size() >= 2)
    std::stable_sort(results.items.begin(), results.items.end(),
                     [](const Message& a, const Message& b) { return created_ms(a) > created_ms(b); });
}

// Takes the query by value: the coroutine and the lambdas that refer to it use it across
// suspensions.
Task<Result<MessageSearchResults>> search_messages(ChatParts chat, SearchQuery query) {
  SessionCore& session = chat.session;
  auto server = [&]() -> Task<Result<MessageSearchResults>> {
    // This copy lives in the coroutine's frame until the request ends; `send` refers to it.
    ApiContext api = clone_api_context(session.api);
    auto send = [&](std::string_view token) { return fetch_search_results(api, token, query); };
    co_return co_await with_session_token(session, send);
  };
  // Without account keys the local store is not read at all and the service's answer is returned
  // as it is.
  if (!session.account_keys.copy()) co_return co_await server();
  if (query.conversation_id) {
    // Decided as sends decide: a history that cannot say keeps the search here.
    auto encrypted = co_await chat_encryption_for_send(chat, *query.conversation_id);
    // If the check itself fails, the search ends with that error and neither side is searched.
    if (!encrypted) co_return std::unexpected(std::move(encrypted.error()));
    // The service is not asked about an encrypted chat. A chat that is not encrypted goes on to
    // the joint search below.
    if (*encrypted) co_return local_page(co_await local_hits(session, query, local_page_size(query)), query);
  }
  const std::uint32_t page = joint_page_size(query);
  // Read before the request goes out, so the hits are at hand if the service then fails.
  LocalSearchPage local = co_await local_hits(session, query, page);
  auto answer = co_await server();
  if (answer) {
    merge_search_results(*answer, std::move(local), query, page);
    co_return answer;
  }
  // Tests the total, not the items of this page: with 5 local hits and offset 20 the caller gets
  // an empty page that still counts 5. With no local hits at all the error is returned, so an
  // outage does not look like a search without matches.
  if (local.total != 0 && fallback_error(answer.error())) {
    logging::logger(kFlowTarget)->info("server search unavailable; local results only code={}", client_error_code(answer.error()));
    MessageSearchResults results;
    // Merging into empty results leaves the local hits alone, with estimated_total equal to the
    // local count.
    merge_search_results(results, std::move(local), query, page);
    co_return results;
  }
  co_return answer;
}

}  // namespace murmelo::core
