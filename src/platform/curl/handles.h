#pragma once

// Move-only owners of libcurl's C handles. Include only from .cc files: it brings in
// <curl/curl.h>.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform::curl {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ShareDeleter {
  void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct SListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

// A header or resolve list; Append keeps ownership on failure.
class SList {
 public:
  bool Append(const std::string& line) {
    curl_slist* next = curl_slist_append(head_.get(), line.c_str());
    if (next == nullptr) return false;
    (void)head_.release();
    head_.reset(next);
    return true;
  }
  curl_slist* get() const { return head_.get(); }
  bool empty() const { return head_ == nullptr; }

 private:
  std::unique_ptr<curl_slist, SListDeleter> head_;
};

// Calls curl_global_init once for the process; every owner of handles calls this first.
// Returns false when libcurl could not initialise.
bool GlobalInit();

}  // namespace platform::curl
