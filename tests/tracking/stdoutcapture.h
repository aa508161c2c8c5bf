// Captures the lines the code under test writes to standard output (the tracking library's
// diagnostics) by pointing file descriptor 1 at a temporary file for the capture's lifetime.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <unistd.h>

class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        m_file = std::tmpfile();
        if (m_file)
            dup2(fileno(m_file), 1);
    }
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Restores standard output and returns the captured lines, without their line ends.
    QList<QByteArray> lines()
    {
        finish();
        QList<QByteArray> result = m_text.split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

private:
    void finish()
    {
        if (!m_file)
            return;
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
        std::rewind(m_file);
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            m_text.append(buffer, static_cast<qsizetype>(count));
        std::fclose(m_file);
        m_file = nullptr;
    }

    int m_saved = -1;
    std::FILE *m_file = nullptr;
    QByteArray m_text;
};
