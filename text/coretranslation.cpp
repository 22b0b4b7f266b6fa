/*
 * Holds one process-wide translator pointer in an atomic: release on store and acquire on load
 * publish what the installing thread wrote before.
 */
#include "text/coretranslation.h"

#include <atomic>

namespace {
std::atomic<CoreTranslator> g_translator { nullptr };
} // namespace

void setCoreTranslator(CoreTranslator translator)
{
    g_translator.store(translator, std::memory_order_release);
}

QString coreTranslate(const QString &source)
{
    const CoreTranslator translator = g_translator.load(std::memory_order_acquire);
    return translator ? translator(source) : source;
}
