// Lists the files that the configuration names beside itself, for `spamreport check`. Nothing is opened here.

#include "host/common/host_config.h"
#include "host/common/root.h"
#include "host/host.h"

namespace Velmar::Host {
namespace {

using Files = std::vector<ConfiguredFile>;
using Use = ConfiguredFile::Use;

void add(Files& files, const std::string& key, const std::string& path, Use use) {
  if (!path.empty()) files.push_back({key, underRoot(path), use});
}

/// Whether an URL carries a password: "scheme://user:password@host", or as a parameter.
bool holdsPassword(const std::string& url) {
  if (url.find("password=") != std::string::npos) return true;
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return false;
  const std::string authority = url.substr(start + 3, url.find_first_of("/?", start + 3) - start - 3);
  const std::size_t at = authority.rfind('@');
  return at != std::string::npos && authority.find(':') < at;
}

}  // namespace

OwnPlaces ownPlaces() {
  constexpr std::string_view kFile = "sqlite://";
  const std::string& url = hostConfig().state.url;
  return {url.starts_with(kFile) ? underRoot(url.substr(kFile.size())) : "", underRoot("/var/lib/velmar/secret"),
          underRoot("/var/spool/velmar")};
}

std::vector<ConfiguredFile> configuredFiles() {
  const HostConfig& config = hostConfig();
  Files files;
  if (holdsPassword(config.state.url)) files.push_back({"state.url", hostConfigPath(), Use::kPassword});
  add(files, "log.file", config.log.file, Use::kLog);
  add(files, "queue.ca_file", config.queue.caFile, Use::kCertificates);
  add(files, "queue.auth_file", config.queue.authFile, Use::kPassword);
  for (const LdapProfileConfig& profile : config.ldapProfiles) {
    const std::string key = "ldap_profile " + std::to_string(profile.number);
    add(files, key + " ca_file", profile.caFile, Use::kCertificates);
    add(files, key + " password_file", profile.passwordFile, Use::kPassword);
  }
  return files;
}

}  // namespace Velmar::Host
