// Answers the modal dialog or pop-up menu that the code under test opens next.
// Static dialogs (QFileDialog::getExistingDirectory, QMessageBox::warning,
// QInputDialog::getText, QMenu::exec) block in their own event loop; the
// answerer polls for the widget from the test's event loop and hands it to a
// callback, which accepts or rejects it.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

class ModalAnswerer
{
public:
    using Answer = std::function<void(QWidget *)>;

    // Starts polling; the answer runs once, for the first modal widget or pop-up
    // that appears within about five seconds.
    explicit ModalAnswerer(Answer answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    bool answered() const { return m_answered; }
    QString seenClass() const { return m_seenClass; }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            w = QApplication::activePopupWidget();
        if (w && w->isVisible()) {
            m_timer.stop();
            m_answered = true;
            m_seenClass = QString::fromLatin1(w->metaObject()->className());
            m_answer(w);
            return;
        }
        if (++m_polls > 1000)
            m_timer.stop();
    }

    Answer m_answer;
    QTimer m_timer;
    int m_polls = 0;
    bool m_answered = false;
    QString m_seenClass;
};
