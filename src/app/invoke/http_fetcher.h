#pragma once
// GET requests for the download command, all driven by one I/O thread: a
// download waiting on a slow server holds no thread of its own.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/window.h"
#include "util/result.h"

namespace sorvani::invoke {

// From now on https trusts only the certificates in this PEM file; empty
// gives back the system's. Test builds point it at the test site's
// self-signed certificate.
void set_ca_file(std::string path);

// The text a refused web page fails with; the page bridge's callers look for it.
inline constexpr std::string_view kWebPageAnswer = "the server answered with a web page, not a file";

struct FetchRequest {
  // Must be an absolute http or https address.
  std::string url;
  // What the web view's request would carry. Cookies are sent only where they
  // match, as a browser would, also after redirects; each hop's Referer is
  // made from the page's address by referrer_for; the proxy is the first of
  // the system's that curl can use, for every hop.
  shell::PageSession session;
  // A final answer that is a web page (HTML, not an attachment) fails with
  // kWebPageAnswer instead of being taken as the file: a file address that
  // leads to a sign-in page or an editor.
  bool refuse_web_page = false;
  // Takes the body as it arrives, only once the final response is a 2xx one.
  // An error stops the transfer and becomes its outcome, text unchanged.
  std::function<Status(std::string_view chunk)> on_data;
  // Called once on the fetcher's thread when the transfer ends. The error
  // text is what the user is told: "Network Error: " and the cause.
  std::function<void(Status outcome)> on_done;
  // Bytes of the body taken so far and the announced length (0: none), after
  // each on_data. Optional.
  std::function<void(std::uint64_t done, std::uint64_t total)> on_progress;
  // Once set, the transfer stops soon and ends with kCancelledText; wake()
  // the fetcher after setting it for a transfer waiting on a silent server.
  std::shared_ptr<std::atomic<bool>> cancelled;
};

class HttpFetcher {
 public:
  HttpFetcher();
  // Transfers still running are dropped without their on_done.
  ~HttpFetcher();
  HttpFetcher(const HttpFetcher&) = delete;
  HttpFetcher& operator=(const HttpFetcher&) = delete;

  // Queues the request and returns at once. An address that is not absolute
  // is refused here, with the parser's description, and on_done is not called.
  Status start(FetchRequest request);
  // Makes the fetcher look at its transfers' cancel flags now. Any thread.
  void wake();

  struct Transfer;

 private:
  void run(std::stop_token stop);
  void adopt_queued();
  void drop_cancelled();
  void finish(std::unique_ptr<Transfer> transfer, int result);

  void* multi_ = nullptr;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> queued_;
  std::deque<std::unique_ptr<Transfer>> running_;
  std::jthread thread_;
};

// The proxy curl is to use, in its own form, from the system's list for an
// address (PageSession::proxies): the first entry curl can use, "" for a
// direct connection. Nullopt when the list names none curl can use.
std::optional<std::string> curl_proxy(const std::vector<std::string>& proxies);

// The fetcher the download command uses, started on first use and stopped
// when the program exits.
HttpFetcher& shared_http_fetcher();

}  // namespace sorvani::invoke
