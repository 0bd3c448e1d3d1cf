// Decoder instances that decode coded frames at once, handing the results back in the order
// the frames came in (as tavlin_decode --jobs). With one instance the frame is decoded on the
// calling thread; with more, each instance has a thread of its own that takes the next
// waiting frame.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tavlin_gst {

// One frame's decode call: the caller fills the inputs and keeps the record alive until the
// pool hands it back.
struct DecodeJob {
    unsigned char* coded = nullptr;  // TavlinGetCodedFrameSize bytes
    unsigned char* output = nullptr;
    int format = 0, depth = 0;
    int result = 0;      // TavlinDecodeAFrame's return value
    int error_code = 0;  // TavlinGetErrorCode after a failed call
    void* owner = nullptr;  // the caller's frame
    bool done = false;
};

class DecodePool {
public:
    // Opens `instances` decoders of `mode` with `threads` workers each; ok() tells whether
    // all opened.
    DecodePool(int mode, int threads, int instances);
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    bool ok() const { return ok_; }
    int instances() const { return static_cast<int>(handles_.size()); }
    // Starts decoding the job (with one instance: decodes it before returning).
    void submit(DecodeJob* job);
    // Jobs submitted and not yet handed back.
    size_t pending() const { return pending_.size(); }
    // Waits for the oldest pending job to finish and hands it back; null when none is pending.
    DecodeJob* take_oldest();

private:
    void run(void* handle);

    std::vector<void*> handles_;
    std::vector<std::thread> threads_;
    std::deque<DecodeJob*> pending_;  // in submission order (touched by the caller only)
    std::deque<DecodeJob*> waiting_;  // not yet taken by an instance
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    bool stopping_ = false;
    bool ok_ = true;
};

}  // namespace tavlin_gst
