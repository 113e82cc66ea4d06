#include <unistd.h>

#include "pelorid/banner.h"
#include "pelorid/env.h"
#include "pelorid/start.h"

int main() {
  std::string banner = pelorid::bannerLine();
  if (::write(STDOUT_FILENO, banner.data(), banner.size()) < 0) {
    // Nothing useful to do when standard output is gone; serving goes on.
  }
  std::string port = pelorid::getenvPlain("PORT");
  std::string address = pelorid::getenvPlain("ADDRESS");
  pelorid::startServer(port.empty() ? "8080" : port, address.empty() ? "0.0.0.0" : address);
}
