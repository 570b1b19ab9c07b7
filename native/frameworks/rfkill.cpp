#include "frameworks/rfkill.h"

#include <fcntl.h>
#include <linux/rfkill.h>
#include <unistd.h>

#include <map>

namespace zuvo::frameworks {

bool liftBluetoothSoftBlock(const char* device) {
  int fd = open(device, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Opening the device queues one "add" event per radio with its current state; later
  // events of a radio replace its state. Reading stops when nothing more is queued.
  std::map<__u32, bool> softBlocked;
  rfkill_event event;
  while (read(fd, &event, RFKILL_EVENT_SIZE_V1) == RFKILL_EVENT_SIZE_V1) {
    if (event.type != RFKILL_TYPE_BLUETOOTH) continue;
    if (event.op == RFKILL_OP_DEL) softBlocked.erase(event.idx);
    else softBlocked[event.idx] = event.soft;
  }
  bool blocked = false;
  for (const auto& [idx, soft] : softBlocked) blocked = blocked || soft;
  bool lifted = false;
  if (blocked) {
    rfkill_event unblock{};
    unblock.type = RFKILL_TYPE_BLUETOOTH;
    unblock.op = RFKILL_OP_CHANGE_ALL;
    unblock.soft = 0;
    lifted = write(fd, &unblock, RFKILL_EVENT_SIZE_V1) == RFKILL_EVENT_SIZE_V1;
  }
  close(fd);
  return lifted;
}

}  // namespace zuvo::frameworks
