// How fast and how well zuvo-speech's recogniser hears the shipped recordings, beside
// PocketSphinx's own command-line decoder on the same files:
//   - model load time and the memory the process peaks at;
//   - real-time factor: CPU seconds spent per second of audio, fed as fast as it is taken;
//   - the delay from endAudio to the final result, with audio fed at the speed it was spoken;
//   - word error rate against the recordings' transcripts.
// Run: build/bench-bin/bench_speech_recognizer (bench/README.md).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/speech/pocketsphinx/speech_service.h"

namespace {

using namespace zuvo::platform;
using Clock = std::chrono::steady_clock;

const std::string kData = "/usr/share/pocketsphinx/test/data";

struct Recording {
  std::string path;
  std::string reference;
};

std::vector<Recording> recordings() {
  std::vector<Recording> list{{kData + "/goforward.raw", "go forward ten meters"}};
  // "<s> words </s> (id)" per line.
  std::ifstream transcripts(kData + "/librivox/transcription");
  for (std::string line; std::getline(transcripts, line);) {
    std::istringstream words(line);
    std::string word, text, id;
    while (words >> word) {
      if (word == "<s>" || word == "</s>") continue;
      if (word.front() == '(') id = word.substr(1, word.size() - 2);
      else text += (text.empty() ? "" : " ") + word;
    }
    list.push_back({kData + "/librivox/" + id + ".wav", text});
  }
  return list;
}

// 16-bit mono samples of a raw file, or of a WAV file's data chunk.
std::vector<std::int16_t> samplesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  if (bytes.compare(0, 4, "RIFF") == 0) {
    size_t data = bytes.find("data", 12);
    start = data == std::string::npos ? bytes.size() : data + 8;
  }
  std::vector<std::int16_t> samples((bytes.size() - start) / 2);
  std::copy_n(bytes.data() + start, samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  return samples;
}

std::vector<AudioBuffer> buffersOf(const std::vector<std::int16_t>& samples) {
  std::vector<AudioBuffer> buffers;
  for (size_t at = 0; at < samples.size(); at += 1024) {
    AudioBuffer b;
    b.samples.assign(samples.begin() + static_cast<long>(at),
                     samples.begin() + static_cast<long>(std::min(at + 1024, samples.size())));
    buffers.push_back(std::move(b));
  }
  return buffers;
}

double cpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size() + 1));
  return 0;
}

struct Final {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::string> text;
  Clock::time_point at;
};

// One recognition of the buffers; `paced` feeds them at the speed they were spoken. Returns
// the text and the time from endAudio to the final result.
std::pair<std::string, double> recognise(SpeechRecognizer& recognizer,
                                         const std::vector<AudioBuffer>& buffers, bool paced) {
  auto request = recognizer.makeRequest();
  request->shouldReportPartialResults = true;  // as the session asks for them
  Final final;
  auto task = recognizer.recognitionTask(
      request, [&](std::optional<RecognitionResult> r, std::optional<RecognitionError> e) {
        if (!(r && r->isFinal) && !e) return;
        std::lock_guard lock(final.mutex);
        final.text = r ? r->formattedString : "(error: " + e->localizedDescription + ")";
        final.at = Clock::now();
        final.arrived.notify_all();
      });
  auto start = Clock::now();
  for (size_t i = 0; i < buffers.size(); ++i) {
    if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds(64000 * (i + 1)));
    request->append(buffers[i]);
  }
  auto ended = Clock::now();
  request->endAudio();
  std::unique_lock lock(final.mutex);
  final.arrived.wait(lock, [&] { return final.text.has_value(); });
  return {*final.text, std::chrono::duration<double, std::milli>(final.at - ended).count()};
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Substitutions, insertions and deletions that turn the hypothesis into the reference.
size_t wordErrors(const std::string& reference, const std::string& hypothesis) {
  auto ref = words(reference), hyp = words(hypothesis);
  std::vector<size_t> row(hyp.size() + 1);
  for (size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= ref.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= hyp.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[hyp.size()];
}

// PocketSphinx's own decoder on the same file, with its default model: its words (one line
// per utterance it found) and the CPU seconds it took, model load included.
std::pair<std::string, double> commandLineDecoder(const std::string& path) {
  rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  std::string command = "pocketsphinx_continuous -infile '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char line[4096];
  while (pipe && fgets(line, sizeof line, pipe)) text += std::string(" ") + line;
  if (pipe) pclose(pipe);
  getrusage(RUSAGE_CHILDREN, &after);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
               seconds(before.ru_stime);
  return {text, cpu};
}

}  // namespace

int main() {
  long rssBefore = statusKiB("VmRSS:");
  PocketSphinxSpeechService service;
  auto recognizer = service.recognizer("en-US");
  auto loadStart = Clock::now();
  double loadCpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  if (!recognizer || !recognizer->isAvailable()) {
    std::fprintf(stderr, "the en-US model does not load\n");
    return 1;
  }
  double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - loadStart).count();
  double loadCpuMs = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - loadCpu0) * 1000;
  long rssLoaded = statusKiB("VmRSS:");

  std::printf(
      "| recording | audio s | RTF (ours) | endAudio -> final ms | errors / words (ours) | errors "
      "(pocketsphinx_continuous) | CPU s (pocketsphinx_continuous, with load) |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  double audioTotal = 0, cpuTotal = 0, worstDelay = 0, delayTotal = 0, theirCpu = 0;
  size_t refWords = 0, ourErrors = 0, theirErrors = 0;
  for (const auto& r : recordings()) {
    auto buffers = buffersOf(samplesOf(r.path));
    double audio = 0;
    for (const auto& b : buffers) audio += static_cast<double>(b.samples.size()) / 16000.0;
    double cpu0 = cpuSeconds();
    recognise(*recognizer, buffers, /*paced=*/false);
    double cpu = cpuSeconds() - cpu0;
    auto [text, delay] = recognise(*recognizer, buffers, /*paced=*/true);
    auto [theirs, theirCpuHere] = commandLineDecoder(r.path);
    size_t n = words(r.reference).size(), ours = wordErrors(r.reference, text),
           their = wordErrors(r.reference, theirs);
    std::string name = r.path.substr(r.path.rfind('/') + 1);
    std::printf("| %s | %.2f | %.3f | %.0f | %zu / %zu | %zu | %.2f |\n", name.c_str(), audio,
                cpu / audio, delay, ours, n, their, theirCpuHere);
    std::fprintf(stderr, "%s\n  ours:   %s\n  theirs:%s  truth:  %s\n", name.c_str(), text.c_str(),
                 theirs.c_str(), r.reference.c_str());
    audioTotal += audio;
    cpuTotal += cpu;
    worstDelay = std::max(worstDelay, delay);
    delayTotal += delay;
    refWords += n;
    ourErrors += ours;
    theirErrors += their;
    theirCpu += theirCpuHere;
  }
  size_t count = recordings().size();
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nmachine load average during the run: %.1f\n", load[0]);
  std::printf(
      "model load: %.0f ms (%.0f ms CPU); resident memory: %.0f MiB before the model, "
      "%.0f MiB loaded, %.0f MiB peak\n",
      loadMs, loadCpuMs, rssBefore / 1024.0, rssLoaded / 1024.0, statusKiB("VmHWM:") / 1024.0);
  std::printf("real-time factor (ours, decoding only): %.3f\n", cpuTotal / audioTotal);
  std::printf("endAudio -> final: mean %.0f ms, worst %.0f ms\n", delayTotal / count, worstDelay);
  std::printf("word error rate: ours %.1f%%, pocketsphinx_continuous %.1f%% (%zu words)\n",
              100.0 * ourErrors / refWords, 100.0 * theirErrors / refWords, refWords);
  std::printf("pocketsphinx_continuous CPU per audio second, model load included: %.3f\n",
              theirCpu / audioTotal);
  return 0;
}
