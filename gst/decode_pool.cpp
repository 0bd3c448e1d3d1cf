/*
 * Spreads decode calls over several decoder handles while returning jobs in submission order. A
 * submitted job goes into pending_, which fixes the order, and into waiting_, from which the
 * worker threads take it; take_oldest waits for the front of pending_ even if later jobs finish
 * first. mutex_ guards waiting_, stopping_ and the done flags the workers set. Without threads,
 * the job is decoded inside submit.
 */
#include "decode_pool.h"

#include "TavlinDecoder.h"

namespace tavlin_gst {

namespace {

void decode(void* handle, DecodeJob* job) {
    job->result = TavlinDecodeAFrame(handle, job->coded, job->output, job->format, job->depth);
    // Read before the handle takes another job, since the code belongs to this handle's latest
    // call.
    job->error_code = job->result ? static_cast<int>(TavlinGetErrorCode(handle)) : 0;
}

}  // namespace

DecodePool::DecodePool(int mode, int threads, int instances) {
    for (int i = 0; i < instances; ++i) {
        void* handle = TavlinOpenDecoder(static_cast<CompressionType>(mode), threads);
        if (!handle) {
            ok_ = false;
            break;
        }
        handles_.push_back(handle);
    }
    // Threads start after the last open, so handles_ no longer changes while they run.
    if (ok_ && handles_.size() > 1)
        for (void* handle : handles_) threads_.emplace_back([this, handle] { run(handle); });
}

DecodePool::~DecodePool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    for (void* handle : handles_) TavlinCloseDecoder(handle);
}

void DecodePool::run(void* handle) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // Jobs left waiting at the end are decoded too: their owner waits for them.
        if (waiting_.empty()) return;
        DecodeJob* job = waiting_.front();
        waiting_.pop_front();
        // Decoding runs unlocked so that other instances can take jobs meanwhile.
        lock.unlock();
        decode(handle, job);
        lock.lock();
        job->done = true;
        finished_.notify_all();
    }
}

void DecodePool::submit(DecodeJob* job) {
    job->done = false;
    pending_.push_back(job);
    if (threads_.empty()) {
        decode(handles_.front(), job);
        job->done = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(job);
    }
    work_.notify_one();
}

DecodeJob* DecodePool::take_oldest() {
    if (pending_.empty()) return nullptr;
    DecodeJob* job = pending_.front();
    if (!threads_.empty()) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [job] { return job->done; });
    }
    pending_.pop_front();
    return job;
}

}  // namespace tavlin_gst
