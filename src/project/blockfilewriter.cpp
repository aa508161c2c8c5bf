#include "blockfilewriter.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

BlockFileWriter::BlockFileWriter(QFileDevice &output)
    : m_fd(output.handle())
{
    // QSaveFile may have buffered nothing yet; whatever it holds goes first.
    output.flush();
    m_start = output.pos();
    const int flags = ::fcntl(m_fd, F_GETFL);
    m_direct = flags != -1 && m_start % alignment == 0
               && ::fcntl(m_fd, F_SETFL, flags | O_DIRECT) == 0;
    m_block.bytes = takeBuffer();
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (size_t i = 0; i < writerCount; ++i)
        m_writers.emplace_back([this] { run(); });
}

BlockFileWriter::~BlockFileWriter()
{
    finish();
}

BlockFileWriter::Buffer BlockFileWriter::takeBuffer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_spare.empty()) {
            Buffer buffer = std::move(m_spare.back());
            m_spare.pop_back();
            return buffer;
        }
    }
    return Buffer(static_cast<char *>(std::aligned_alloc(size_t(alignment), size_t(blockSize))));
}

qint64 BlockFileWriter::writeData(const char *data, qint64 size)
{
    if (m_failed || !m_block.bytes)
        return -1;
    for (qint64 left = size; left > 0;) {
        const qint64 n = std::min(left, blockSize - m_block.size);
        std::memcpy(m_block.bytes.get() + m_block.size, data, size_t(n));
        m_block.size += n;
        data += n;
        left -= n;
        if (m_block.size == blockSize) {
            push();
            m_block.bytes = takeBuffer();
            if (!m_block.bytes)
                return -1;
        }
    }
    return size;
}

// Queues the caller's block, waiting while the writers are far behind.
void BlockFileWriter::push()
{
    Block block = std::move(m_block);
    m_block = Block();
    block.offset = m_start + m_filled;
    m_filled += block.size;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < maxQueued || m_failed; });
    m_queue.push_back(std::move(block));
    m_changed.notify_all();
}

void BlockFileWriter::run()
{
    for (;;) {
        Block block;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_ended; });
            if (m_queue.empty())
                return;
            block = std::move(m_queue.front());
            m_queue.pop_front();
            m_changed.notify_all();
        }
        if (!m_failed)
            writeBlock(block);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spare.push_back(std::move(block.bytes));
    }
}

void BlockFileWriter::writeBlock(const Block &block)
{
    const char *data = block.bytes.get();
    qint64 size = block.size;
    qint64 offset = block.offset;
    // Direct I/O takes whole aligned stretches; the rest goes the ordinary way.
    const qint64 aligned = size - size % alignment;
    if (m_direct && aligned > 0 && writeDirect(data, aligned, offset)) {
        data += aligned;
        size -= aligned;
        offset += aligned;
    }
    if (size == 0)
        return;
    if (size % alignment != 0)
        stopDirect(); // the file's tail: no other block follows
    writeBuffered(data, size, offset);
}

// False, with direct I/O given up for the rest, when the system did not take
// the whole stretch; the caller then writes it the ordinary way, which tells
// the reason of a real failure (a full disk, a file size limit).
bool BlockFileWriter::writeDirect(const char *data, qint64 size, qint64 offset)
{
    const ssize_t n = ::pwrite(m_fd, data, size_t(size), offset);
    if (n == ssize_t(size)) {
        m_directBytes += size;
        return true;
    }
    stopDirect();
    return false;
}

bool BlockFileWriter::writeBuffered(const char *data, qint64 size, qint64 offset)
{
    const qint64 first = offset;
    const qint64 total = size;
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EINVAL && m_direct) { // direct I/O refused this stretch
            stopDirect();
            continue;
        }
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        size -= qint64(n);
        offset += qint64(n);
    }
    ::sync_file_range(m_fd, first, total, SYNC_FILE_RANGE_WRITE);
    return true;
}

void BlockFileWriter::stopDirect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_direct)
        return;
    m_direct = false;
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags != -1)
        ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT);
}

void BlockFileWriter::fail(int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_failed)
        m_errno = error;
    m_failed = true;
    m_changed.notify_all();
}

bool BlockFileWriter::finish()
{
    if (m_writers.empty())
        return !m_failed;
    if (!m_block.bytes && !m_failed)
        fail(ENOMEM);
    // The last block is partial: its direct part is written with the others,
    // its tail once direct I/O is off (it cannot take an unaligned length).
    if (m_block.size > 0 && !m_failed)
        push();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
    for (std::thread &writer : m_writers)
        writer.join();
    m_writers.clear();
    stopDirect();
    close();
    return !m_failed;
}
