/*
 * Answers the computer's name as the system reports it.
 */
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/services/os/os_service.h"

namespace corvalinde::os_ops {

Reply Hostname(const Call&) {
  // Zero-filled, with the last byte kept from gethostname, so the text ends even if a long name is
  // cut.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return Reply::Error(std::strerror(errno));
  return Reply::Json(std::string(name));
}

}  // namespace corvalinde::os_ops
