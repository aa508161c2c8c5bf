// The window's question when a project names frame files that are not there
// (deleted, moved, or no regular file): name them and offer to open the
// project with those frames blank, or to cancel. Handed to
// VideoLabeling::loadProject by the window's load and recovery commands,
// which then know whether the user declined (no warning follows).
#pragma once

#include "videolabeling.h"

class QWidget;

class MissingFramesPrompt
{
public:
    explicit MissingFramesPrompt(QWidget *parent)
        : owner(parent)
    {}

    // The answer loadProject asks for; it shows the question.
    VideoLabeling::MissingFramesAnswer answer();
    // The user chose Cancel.
    bool declined() const { return wasDeclined; }
    // How many frames the project was opened with blank (0 when none).
    qsizetype blankFrames() const { return blanks; }

    // The question's text for `missing` frame files of `folder`: the first
    // few by name, then how many more.
    static QString question(const QString &folder, const QStringList &missing);

private:
    QWidget *owner;
    bool wasDeclined = false;
    qsizetype blanks = 0;
};
