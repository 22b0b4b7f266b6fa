// "Комментарий" is no text, nor /* "этот" */
void f()
{
    label(QStringLiteral("Первый"), "Name");
    setText(uiTranslate(QStringLiteral("Две "
                                       "части")));
    auto a = u"Кавычки \"внутри\"\nи строка"_s;
    char c = '"'; int n = 1'000; auto s = "после символа: Текст";
    auto r = R"x(Сырой "текст" )x";
    tr("Перевод");
    auto skip = QStringLiteral("Не показывается"); // i18n-ignore: a file-name word
    // i18n-ignore: the next line too
    auto skip2 = "Тоже нет";
    // i18n-ignore-begin
    auto inBlock = "Блок";
    // i18n-ignore-end
    auto escaped = "\u0414\x41";
    auto ascii = "plain";
    auto multi = R"(строка
другая)";
    /* a comment
       over "двух" lines */
    auto after = "После";
}
