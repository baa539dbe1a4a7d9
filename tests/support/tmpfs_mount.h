// A small tmpfs mounted on a temporary folder for the length of a test: a disk that really
// fills up, or a medium made read-only. Mounting needs root, where the sandbox allows it;
// mounted() tells whether it worked.
#pragma once

#include <sys/mount.h>
#include <unistd.h>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace etb::testing {

class TmpfsMount {
public:
    // size as mount(8) takes it: "16k", "256k".
    explicit TmpfsMount(const char* size) : m_options(QByteArray("size=") + size) {
        m_mounted = m_dir.isValid() && ::geteuid() == 0 &&
                    ::mount("tmpfs", target().constData(), "tmpfs", 0, m_options.constData()) == 0;
    }
    ~TmpfsMount() {
        if (m_mounted)
            ::umount2(target().constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return m_mounted; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Remounts the medium read-only; its files stay readable.
    bool makeReadOnly() {
        return m_mounted && ::mount("tmpfs", target().constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                    m_options.constData()) == 0;
    }

private:
    QByteArray target() const { return QFile::encodeName(m_dir.path()); }

    QTemporaryDir m_dir;
    QByteArray m_options;
    bool m_mounted = false;
};

}  // namespace etb::testing
