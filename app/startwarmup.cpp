#include "app/startwarmup.h"

#include <QBuffer>
#include <QImageReader>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

namespace Startup {

FontConfigurationWarmUp::FontConfigurationWarmUp()
    : m_thread([] {
        // The toolkit asks for the same configuration on its first text: a
        // request racing this one loads its own copy, and one of the two is
        // kept, so the worst case is the cost there is without this.
        FcInit();
    })
{
}

FontConfigurationWarmUp::~FontConfigurationWarmUp()
{
    m_thread.join();
}

void loadImageFormatsInBackground()
{
    QThreadPool::globalInstance()->start([] {
        // Asking whether any module reads a format makes the reader load
        // them all, as the first real read would on the GUI thread.
        QBuffer empty;
        QImageReader reader(&empty, "png");
        reader.canRead();
    });
}

} // namespace Startup
