/*
 * Wraps the Linux SocketCAN system calls behind the CanSocketOps interface, returning their raw
 * results and leaving errno set. A socket is opened, its interface index looked up, bound, then
 * read, written or polled, and finally shut down or closed. A process-wide atomic pointer selects
 * the implementation in use; it starts at a static SocketCanOps and SetCanSockets can replace it.
 */
#include "platform/CanSocketOps.h"

#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {

int SocketCanOps::Socket() { return ::socket(PF_CAN, SOCK_RAW, CAN_RAW); }

int SocketCanOps::SetSockOpt(int fd, int level, int name, const void* value, socklen_t length) {
  return ::setsockopt(fd, level, name, value, length);
}

int SocketCanOps::InterfaceIndex(int fd, const char* name) {
  ifreq ifr{};
  // The zero-initialised ifreq plus a copy of at most IFNAMSIZ - 1 bytes keeps the name
  // NUL-terminated, and longer names are cut. A null name is looked up as an empty one.
  std::strncpy(ifr.ifr_name, name ? name : "", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFINDEX, &ifr) < 0) return -1;
  return ifr.ifr_ifindex;
}

int SocketCanOps::Bind(int fd, int ifindex) {
  sockaddr_can addr{};
  addr.can_family = AF_CAN;
  // In SocketCAN, an ifindex of 0 binds the socket to every CAN interface rather than to one.
  addr.can_ifindex = ifindex;
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

ssize_t SocketCanOps::Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

ssize_t SocketCanOps::Write(int fd, const void* buffer, size_t size) { return ::write(fd, buffer, size); }

int SocketCanOps::Close(int fd) { return ::close(fd); }

int CanSocketOps::Shutdown(int fd) { return ::shutdown(fd, SHUT_RDWR); }

// The interface default may block like Write; SocketCanOps overrides it with a send that returns
// -1 (EAGAIN) instead of waiting.
ssize_t CanSocketOps::TryWrite(int fd, const void* buffer, size_t size) { return Write(fd, buffer, size); }

int CanSocketOps::Poll(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  // Returns 1 when a frame is readable, 0 on timeout and -1 on error; a negative timeout waits
  // without limit.
  return ::poll(&p, 1, timeoutMs);
}

ssize_t SocketCanOps::TryWrite(int fd, const void* buffer, size_t size) {
  return ::send(fd, buffer, size, MSG_DONTWAIT);
}

namespace {
namespace can_socket_ops {
SocketCanOps g_socketCan;
std::atomic<CanSocketOps*> g_current{&g_socketCan};
}  // namespace can_socket_ops
}  // namespace

CanSocketOps& CanSockets() { return *can_socket_ops::g_current.load(std::memory_order_acquire); }

void SetCanSockets(CanSocketOps* ops) {
  // Null restores the built-in SocketCAN ops. The release store pairs with the acquire load in
  // CanSockets, and the caller must keep the object alive while it is current.
  can_socket_ops::g_current.store(ops ? ops : &can_socket_ops::g_socketCan, std::memory_order_release);
}

}  // namespace platform
