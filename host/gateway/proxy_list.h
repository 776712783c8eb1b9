// The proxies.lst file: the upstreams of a gateway, one a line, in the order requests go round
// them. A line is "direct" or a proxy URL (see ParseUpstream); blank lines and lines whose first
// non-blank character is "#" are skipped. Lines end in LF or CR LF.
//
//   # the office line, then two paid proxies
//   direct
//   http://alice:s3cret@10.0.0.5:3128
//   socks5://10.0.0.7:1080
//
// Errors name the file and the line ("proxies.lst line 3: no port: write host:port") and never
// quote the line, so that a password is never repeated. A file with a password should be
// readable by its owner only; OwnerOnlyWarning says so when it is not, for the host to print.
//
// Free functions; any thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/gateway/upstream.h"

namespace rankcheck::gateway {

class ProxyListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ProxyList {
    std::vector<Upstream> upstreams;  // labelled (LabelUpstreams), in the file's order
    bool holdsPasswords = false;      // some line has a password
};

// The upstreams of `text`, a proxies.lst; `fileName` names it in errors. Throws ProxyListError
// for a line that names no upstream, for a line that repeats an earlier one (same kind, host,
// port and user), and for a file without any upstream.
ProxyList ParseProxyList(const std::string& text, const std::string& fileName);

// Reads and parses the file at `path` (named as given in errors). Throws ProxyListError, also
// when the file cannot be read.
ProxyList LoadProxyList(const std::string& path);

// When `holdsPasswords` and the file at `path` may be read or written by anyone but its owner:
// a warning naming the file and its mode and saying how to mend it. Nothing otherwise, and
// nothing for a file that cannot be looked at (reading it reports that).
std::optional<std::string> OwnerOnlyWarning(const std::string& path, bool holdsPasswords);

}  // namespace rankcheck::gateway
