#include "system/documents/page_texts.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

namespace zuvo::system {
namespace {

// The cores this process may run on, which under taskset or a container's limits is fewer
// than the machine has.
unsigned usableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Opening the document once more costs about as much as reading one page of text, and the
// first worker starts reading at once while the others open theirs.
constexpr int pagesPerWorker = 4;

}  // namespace

unsigned workersFor(int pageCount) {
  unsigned byPages = static_cast<unsigned>(std::max(1, pageCount / pagesPerWorker));
  return std::min(usableCores(), byPages);
}

std::vector<JsonText> pageTexts(platform::PdfDocument& document, const std::string& path,
                                unsigned workers) {
  const int count = document.pageCount();
  std::vector<std::optional<JsonText>> texts(static_cast<size_t>(std::max(count, 0)));
  std::atomic<int> next{0};
  auto work = [&](platform::PdfDocument& doc) {
    for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      // A page's text is valid UTF-8; were it ever not, that page alone would go unread.
      if (auto text = doc.pageText(i); text && !text->empty())
        texts[static_cast<size_t>(i)] = JsonText::escape(*text);
    }
  };

  std::vector<std::thread> helpers;
  for (unsigned k = 1; k < workers; ++k) {
    try {
      helpers.emplace_back([&] {
        // A helper that can't open the same document again leaves its share to the others.
        auto own = platform::openPdfDocument(path);
        if (own && !(*own)->isLocked() && (*own)->pageCount() == count) work(**own);
      });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer workers do the same work
    }
  }
  work(document);
  for (std::thread& helper : helpers) helper.join();

  std::vector<JsonText> found;
  for (auto& text : texts)
    if (text) found.push_back(std::move(*text));
  return found;
}

}  // namespace zuvo::system
