// Byte streams behind the blob and file classes.
#pragma once

#include "BaseLib.h"

#include <cstdio>
#include <vector>

namespace Squirrel {

// The last enumerator has a trailing underscore because `<cstdio>` defines `SEEK_END` as a macro,
// which would replace a plain `SEEK_END` here. `FileStream::seek` maps these values back to the C
// constants.
enum SeekOrigin { SEEK_BEGIN, SEEK_CURRENT, SEEK_END_ };

// Interface shared by the blob and file streams. In both implementations a negative return from
// `write`, `seek` or `flush` means failure. `valid` is overridden only by `FileStream`, so a blob
// always reports itself usable.
struct Stream {
    virtual ~Stream() = default;
    virtual Integer read(void* buf, Integer size) = 0;
    virtual Integer write(const void* buf, Integer size) = 0;
    virtual Integer flush() = 0;
    virtual Integer tell() = 0;
    virtual Integer len() = 0;
    virtual Integer seek(Integer offset, SeekOrigin origin) = 0;
    virtual bool eos() = 0;
    virtual bool valid() { return true; }
};

class BlobStream : public Stream {
public:
    // Starts with `size` zero bytes, and the logical length equals the buffer length. The account
    // is captured here, so every later charge or credit, including the one in the destructor, goes
    // to the account that was current at creation. It does not go to whichever account is current
    // when the blob grows or dies.
    explicit BlobStream(SharedState* ss, Integer size) : ss_(ss), account_(ss->currentAccount) {
        data_.assign(size_t(size), 0);
        size_ = size;
        account(Integer(data_.capacity()));
    }
    // Credits back whatever capacity is charged at this moment. This balances the constructor's
    // charge and every re-charge made by `resizeBuffer`.
    ~BlobStream() override { account(-Integer(data_.capacity())); }

    // Copies from the cursor, clipped to the bytes left before `size_`, and advances the cursor by
    // the amount copied. Example: `size_` 10, `ptr_` 8, `n` 5 gives `avail` 2, so 2 bytes are
    // copied and `ptr_` ends at 10. At the end, or for a negative `n`, it returns 0 and copies
    // nothing.
    Integer read(void* buf, Integer n) override {
        if (n < 0) return 0;
        Integer avail = size_ - ptr_;
        if (n > avail) n = avail;
        if (n <= 0) return 0;
        std::memcpy(buf, data_.data() + ptr_, size_t(n));
        ptr_ += n;
        return n;
    }
    // Overwrites from the cursor and extends the logical length when the write passes `size_`.
    // Returns `n`, 0 for a non-positive `n`, or -1 when the memory budget refuses the growth.
    Integer write(const void* buf, Integer n) override {
        if (n <= 0) return 0;
        // A blob written into itself: growing would free the bytes being copied.
        const unsigned char* from = static_cast<const unsigned char*>(buf);
        // The recursive call writes from a temporary copy outside `data_`, so it cannot take this
        // branch again.
        if (from >= data_.data() && from < data_.data() + data_.size()) {
            const std::vector<unsigned char> copy(from, from + n);
            return write(copy.data(), n);
        }
        if (ptr_ + n > size_) {
            // The buffer is reallocated only when the new end passes the allocated bytes. After
            // `resizeBuffer` grows the buffer, `size_` can sit below `data_.size()`, and writing
            // into that gap only moves `size_`.
            if (ptr_ + n > Integer(data_.size())) {
                // `want` works out to `ptr_ + n` and is raised to twice the current length, so
                // repeated appends cost amortised linear time. Example: `size_` 10, `ptr_` 8, `n`
                // 5 gives `want` 13, which is at most 20, so the buffer grows to 20 bytes and
                // `size_` becomes 13. With `size_` 0 the doubling gives 0, and `want` stays `ptr_
                // + n`.
                Integer want = size_ + (ptr_ + n - size_);
                if (want <= size_ * 2) want = size_ * 2;
                if (!resizeBuffer(want)) return -1;
            }
            size_ = ptr_ + n;
        }
        std::memcpy(data_.data() + ptr_, buf, size_t(n));
        ptr_ += n;
        return n;
    }
    Integer flush() override { return 0; }
    Integer tell() override { return ptr_; }
    Integer len() override { return size_; }
    // Each origin computes the new position and returns -1, with the cursor unchanged, if that
    // position falls outside `[0, size_]`. So `SEEK_END_` accepts only offsets of zero or less.
    // Example: `size_` 10 with `SEEK_END_` and -3 puts `ptr_` at 7, while +1 is refused. Returns 0
    // on success.
    Integer seek(Integer offset, SeekOrigin origin) override {
        switch (origin) {
        case SEEK_BEGIN:
            if (offset > size_ || offset < 0) return -1;
            ptr_ = offset;
            break;
        case SEEK_CURRENT:
            if (ptr_ + offset > size_ || ptr_ + offset < 0) return -1;
            ptr_ += offset;
            break;
        case SEEK_END_:
            if (size_ + offset > size_ || size_ + offset < 0) return -1;
            ptr_ = size_ + offset;
            break;
        }
        return 0;
    }
    // True exactly when the cursor sits at the logical end, so an empty blob is at its end from
    // the start.
    bool eos() override { return ptr_ == size_; }

    // resize(): grows the allocation only; shrinking truncates the data.
    bool resizeBuffer(Integer n) {
        if (n < 0) return false;
        if (ss_->overBudget(size_t(n))) return false;
        account(-Integer(data_.capacity()));
        data_.resize(size_t(n), 0);
        data_.shrink_to_fit();
        account(Integer(data_.capacity()));
        if (size_ > n) size_ = n;
        if (ptr_ > size_) ptr_ = size_;
        return true;
    }
    // Raw access to the bytes. The pointer is only valid until the next `resizeBuffer`, or until a
    // `write` that has to grow the buffer.
    unsigned char* data() { return data_.data(); }
    // Logical length, which may be smaller than the allocated buffer.
    Integer size() const { return size_; }

private:
    // The bytes are charged to the memory account that made the blob.
    void account(Integer delta) {
        // Non-negative deltas charge the account and negative ones credit it. Either way
        // `ss_->bytesAllocated` moves by the same amount, so the global total and the per-account
        // totals change together.
        if (delta >= 0) {
            ss_->bytesAllocated += size_t(delta);
            ss_->chargeAccount(account_, size_t(delta));
        } else {
            ss_->bytesAllocated -= size_t(-delta);
            ss_->creditAccount(account_, size_t(-delta));
        }
    }
    SharedState* ss_;
    // Account id captured at construction; used for every later charge and credit.
    uint32_t account_;
    // Allocated bytes. Its length is at least `size_` and may be larger after a growing `write` or
    // `resizeBuffer`.
    std::vector<unsigned char> data_;
    // Logical length reported by `len` and `size`. `read` and `seek` never go past it.
    Integer size_ = 0;
    // Cursor position, kept within `[0, size_]` by every method that moves it.
    Integer ptr_ = 0;
};

// Adapts a C `FILE*` to the stream interface. `owns_` decides whether closing also calls `fclose`.
// Once `f_` is null, every operation returns its failure or empty value instead of touching the
// file.
class FileStream : public Stream {
public:
    // Takes the handle as is. With `owns` false, the caller stays responsible for closing it.
    FileStream(FILE* f, bool owns) : f_(f), owns_(owns) {}
    ~FileStream() override { close(); }
    // Can be called more than once: clearing `f_` turns the second call, and the destructor's
    // call, into no-ops. A handle that is not owned is only detached and is left open.
    void close() {
        if (f_ && owns_) std::fclose(f_);
        f_ = nullptr;
    }
    // The `Integer` count is converted to `size_t` for `fread`. The return value is the number of
    // bytes actually read, so a short count marks end of file or an error.
    Integer read(void* buf, Integer n) override { return f_ ? Integer(std::fread(buf, 1, size_t(n), f_)) : 0; }
    Integer write(const void* buf, Integer n) override { return f_ ? Integer(std::fwrite(buf, 1, size_t(n), f_)) : -1; }
    // Returns `fflush`'s result (0 or `EOF`), or -1 when the stream is closed.
    Integer flush() override { return f_ ? std::fflush(f_) : -1; }
    Integer tell() override { return f_ ? Integer(std::ftell(f_)) : -1; }
    // Measures the length by seeking to the end and then back to the saved position, so the cursor
    // is left where it was. Returns 0 when there is no file or the current position cannot be
    // read.
    Integer len() override {
        if (!f_) return 0;
        long cur = std::ftell(f_);
        if (cur < 0) return 0;
        std::fseek(f_, 0, SEEK_END);
        long size = std::ftell(f_);
        std::fseek(f_, cur, SEEK_SET);
        return size;
    }
    Integer seek(Integer offset, SeekOrigin origin) override {
        if (!f_) return -1;
        // Translates `SeekOrigin` into the `<cstdio>` constants; any value other than the first
        // two is treated as from-end.
        int o = origin == SEEK_BEGIN ? SEEK_SET : origin == SEEK_CURRENT ? SEEK_CUR : SEEK_END;
        return std::fseek(f_, long(offset), o);
    }
    // `feof` is only set after a read has run into the end, so a file positioned exactly at its
    // end still reports false until a read fails. A closed stream always reports end.
    bool eos() override { return !f_ || std::feof(f_) != 0; }
    // False once `close` has run or when the stream was built with a null handle.
    bool valid() override { return f_ != nullptr; }

private:
    FILE* f_;
    bool owns_;
};

extern const int kBlobTag;
extern const int kFileTag;

// The stream behind `this` of a stream method, or null (an error is set).
Stream* streamOf(HVM vm);
BlobStream* blobOf(HVM vm, Integer idx);
void registerStreamMethods(HVM vm, Table* cls);
Value blobClass(HVM vm);
Value newBlobInstance(HVM vm, Integer size, BlobStream** out);

}  // namespace Squirrel
