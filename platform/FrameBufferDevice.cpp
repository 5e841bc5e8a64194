/*
 * Opens, queries, maps and closes the Linux framebuffer device through thin syscall wrappers.
 * DefaultFrameBuffer returns the implementation selected by a process-wide atomic pointer, and
 * SetDefaultFrameBuffer swaps it.
 */
#include "platform/FrameBufferDevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "platform/Paths.h"

namespace platform {

// The path is prefixed by the data root, so a root of "/tmp/sim" opens "/tmp/sim/dev/fb0", while
// an empty root opens the device itself. O_CLOEXEC keeps the descriptor out of programs started
// with exec.
int LinuxFrameBuffer::Open() { return ::open(DataPath("/dev/fb0").c_str(), O_RDWR | O_CLOEXEC); }

int LinuxFrameBuffer::GetFixedInfo(int fd, fb_fix_screeninfo* info) { return ::ioctl(fd, FBIOGET_FSCREENINFO, info); }

int LinuxFrameBuffer::GetVariableInfo(int fd, fb_var_screeninfo* info) {
  return ::ioctl(fd, FBIOGET_VSCREENINFO, info);
}

void* LinuxFrameBuffer::Map(int fd, std::size_t bytes) {
  // MAP_SHARED makes writes reach the device. On failure this returns MAP_FAILED, not nullptr.
  return ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
}

void LinuxFrameBuffer::Unmap(void* address, std::size_t bytes) { ::munmap(address, bytes); }

void LinuxFrameBuffer::Close(int fd) { ::close(fd); }

namespace {
namespace frame_buffer_device {
LinuxFrameBuffer g_linuxFrameBuffer;
std::atomic<FrameBufferDevice*> g_defaultFrameBuffer{&g_linuxFrameBuffer};
}  // namespace frame_buffer_device
}  // namespace

FrameBufferDevice& DefaultFrameBuffer() { return *frame_buffer_device::g_defaultFrameBuffer.load(std::memory_order_acquire); }

void SetDefaultFrameBuffer(FrameBufferDevice* device) {
  // Null restores the Linux device. The release store pairs with the acquire load in
  // DefaultFrameBuffer, and the object must outlive its use.
  frame_buffer_device::g_defaultFrameBuffer.store(device ? device : &frame_buffer_device::g_linuxFrameBuffer, std::memory_order_release);
}

}  // namespace platform
