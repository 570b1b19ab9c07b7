// Arbitrary bytes as a PDF file, opened and read through the poppler module the way pdf-text
// does: never a crash or a hang, and every page's text valid UTF-8.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/result_line.h"
#include "common/utf8.h"
#include "platform/documents/pdf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("pdf_fuzz", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  auto opened = zuvo::platform::openPdfDocument("/proc/self/fd/" + std::to_string(fd));
  if (!opened || (*opened)->isLocked()) return 0;
  zuvo::platform::PdfDocument* document = opened->get();
  int pages = document->pageCount();
  for (int i = 0; i < pages && i < 8; ++i) {
    if (auto text = document->pageText(i); text && !zuvo::isValidUtf8(*text)) std::abort();
  }
  return 0;
}
