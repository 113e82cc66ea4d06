#include "platform/url/public_suffix.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <memory>
#include <string>

namespace platform::url {
namespace {

bool IsPlainIP(const std::string& host) {
  unsigned char addr[16];
  return inet_pton(AF_INET, host.c_str(), addr) == 1 ||
         inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

struct PslFree {
  void operator()(psl_ctx_t* ctx) const { psl_free(ctx); }
};

// The newest public-suffix list on the machine, else the one built into libpsl. Made once,
// only read afterwards; libpsl look-ups are safe from any thread.
const psl_ctx_t* SuffixList() {
  static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

}  // namespace

void LoadPublicSuffixList() { (void)SuffixList(); }

std::string_view PublicSuffix(std::string_view host) {
  // libpsl reads NUL-terminated text.
  const std::string name(host);
  if (IsPlainIP(name)) return host;
  if (const psl_ctx_t* list = SuffixList()) {
    if (const char* suffix = psl_unregistrable_domain(list, name.c_str())) {
      return host.substr(static_cast<std::size_t>(suffix - name.c_str()));
    }
  }
  const auto dot = host.rfind('.');
  return dot == std::string_view::npos ? host : host.substr(dot + 1);
}

std::string_view RegistrableDomain(std::string_view host) {
  const std::string_view suffix = PublicSuffix(host);
  if (suffix.size() >= host.size()) return host;
  // The suffix ends the host and a dot stands before it: the label before that dot joins it.
  const std::string_view rest = host.substr(0, host.size() - suffix.size() - 1);
  const auto dot = rest.rfind('.');
  return dot == std::string_view::npos ? host : host.substr(dot + 1);
}

}  // namespace platform::url
