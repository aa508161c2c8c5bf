// BlockFileWriter: a write-only device that hands what is written to it to an
// open file from threads of its own, in blocks of a fixed size, so that the
// caller goes on producing text while earlier blocks reach the disk. The
// project writer puts it between its XML writer and the QSaveFile of a save.
//
// Whole blocks are written with direct I/O where the file system allows it:
// they go from this writer's memory to the device, without a copy in the page
// cache. A save of several GiB then runs at the device's speed instead of the
// kernel's pace of finding room for dirty pages (which, on a machine whose
// memory is full of cache, can be a third of it), and it does not push the
// frame images out of the cache. Where direct I/O is refused, and for the
// last, partial block, the writes are ordinary ones, each written stretch sent
// on to the disk at once so that the final fdatasync of QSaveFile::commit()
// waits for little. Durability is the commit's business either way: it syncs
// the file before it replaces the old one.
//
// The file is touched only by this writer's threads until finish() returns.
#pragma once

#include <QIODevice>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QFileDevice;

class BlockFileWriter : public QIODevice
{
public:
    // Bytes per block: a multiple of any block size direct I/O asks for.
    static constexpr qint64 blockSize = qint64(4) << 20;
    // Alignment of direct I/O's buffers, lengths and file offsets.
    static constexpr qint64 alignment = 4096;

    // Writes to `output`, open for writing and empty, from its current start.
    explicit BlockFileWriter(QFileDevice &output);
    ~BlockFileWriter() override; // finishes
    BlockFileWriter(const BlockFileWriter &) = delete;
    BlockFileWriter &operator=(const BlockFileWriter &) = delete;

    bool isSequential() const override { return true; }

    // Waits until every byte reached the file; false when any write failed.
    bool finish();
    // The system's reason (errno) for the first failed write, 0 when none.
    int systemError() const { return m_errno; }
    // Bytes written with direct I/O (the rest went through the page cache).
    qint64 directBytes() const { return m_directBytes; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    struct FreeBuffer
    {
        void operator()(char *p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<char, FreeBuffer>;
    struct Block
    {
        Buffer bytes;
        qint64 size = 0;
        qint64 offset = 0; // in the file
    };

    Buffer takeBuffer();
    void push();
    void run();
    void writeBlock(const Block &block);
    bool writeDirect(const char *data, qint64 size, qint64 offset);
    bool writeBuffered(const char *data, qint64 size, qint64 offset);
    void stopDirect();
    void fail(int error);

    static constexpr size_t writerCount = 2; // keeps a second request at the device
    static constexpr size_t maxQueued = 6;

    int m_fd = -1;
    qint64 m_start = 0; // file offset of the first byte
    Block m_block;      // being filled by the caller's thread
    qint64 m_filled = 0; // bytes pushed so far
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_queue;
    std::vector<Buffer> m_spare;
    bool m_ended = false;
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_direct{false};
    int m_errno = 0;              // first failure, under m_mutex
    std::atomic<qint64> m_directBytes{0};
    std::vector<std::thread> m_writers; // last: they start once everything above is in place
};
