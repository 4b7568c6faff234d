<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>zultanswers</name>
    <message>
        <source>Usage:
  zult-answers report [STATION_FOLDER]    report on the day&apos;s recordings
  zult-answers verify COPY_FOLDER         check a copy (the recordings and the checksum list)
  zult-answers copy [STATION_FOLDER] DEST verified copy of the Answer_... folders (to a USB drive, say)
  zult-answers --help | --version
Options:
  --json          output for programs (JSON)
  --brief         only what needs attention in the report, and the totals
  --jobs N        recordings decoded at once (default: one per core);
                  for copy, files written at once (default 4)
  --kim FILE      the kim.zult materials to tell the variants from (default: kim.zult in the folder)
  --with-test     copy: the test recording test.ogg too
  --no-report     copy: no report after the copy
Without STATION_FOLDER the station folder configured for zult-station-launch is used.
Exit status: report 0 all is well, 1 something needs attention; verify 0 the copy is whole (every checksum matched), 1 it is not; copy 0 the copy is whole and verified, 1 it is not; 2 a usage error.
</source>
        <translation>Использование:
  zult-answers report [ПАПКА_СТАНЦИИ]      отчёт о записях за день
  zult-answers verify ПАПКА_КОПИИ          проверка копии (записи и список контрольных сумм)
  zult-answers copy [ПАПКА_СТАНЦИИ] КУДА   проверенная копия папок Answer_… (например, на флешку)
  zult-answers --help | --version
Параметры:
  --json          вывод для программ (JSON)
  --brief         в отчёте только то, что требует внимания, и итог
  --jobs N        сколько записей декодировать одновременно (по умолчанию — по числу ядер),
                  для copy — сколько файлов писать одновременно (по умолчанию 4)
  --kim ФАЙЛ      материалы kim.zult, по которым показать варианты (по умолчанию kim.zult в папке)
  --with-test     copy: скопировать и пробную запись test.ogg
  --no-report     copy: не печатать отчёт после копирования
Без ПАПКИ_СТАНЦИИ берётся папка станции, настроенная для zult-station-launch.
Код выхода: report — 0, если всё в порядке, 1, если что-то требует внимания; verify — 0, если копия полная (все контрольные суммы совпали), иначе 1; copy — 0, если копия полная и проверена, иначе 1; 2 — ошибка в команде.
</translation>
    </message>
    <message>
        <source>the program zult-station-launch is not found: name the station folder</source>
        <translation>не найдена программа zult-station-launch: укажите папку станции</translation>
    </message>
    <message>
        <source>the station folder is not found: name it</source>
        <translation>папка станции не найдена: укажите её</translation>
    </message>
    <message>
        <source>no command given</source>
        <translation>не указана команда</translation>
    </message>
    <message>
        <source>unknown command &quot;%1&quot;</source>
        <translation>неизвестная команда «%1»</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>после %1 нужно значение</translation>
    </message>
    <message>
        <source>--jobs needs a number of 1 or more</source>
        <translation>для --jobs нужно число не меньше 1</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>неизвестный параметр %1</translation>
    </message>
    <message>
        <source>verify needs one copy folder</source>
        <translation>для verify нужна одна папка копии</translation>
    </message>
    <message>
        <source>copy needs the folder to copy to (and, if need be, the station folder before it)</source>
        <translation>для copy нужна папка, куда копировать (и, если нужно, перед ней папка станции)</translation>
    </message>
    <message>
        <source>report takes at most one folder</source>
        <translation>для report можно указать не больше одной папки</translation>
    </message>
    <message>
        <source>there is no folder %1</source>
        <translation>папки %1 нет</translation>
    </message>
    <message>
        <source>no file</source>
        <translation>нет файла</translation>
    </message>
    <message>
        <source>empty file (0 bytes): the recording was not saved</source>
        <translation>пустой файл (0 байт): запись не сохранилась</translation>
    </message>
    <message>
        <source>does not play</source>
        <translation>не воспроизводится</translation>
    </message>
    <message>
        <source>cut short: the file ends before the recording does</source>
        <translation>запись оборвана: файл кончается раньше конца записи</translation>
    </message>
    <message>
        <source>silence: no voice can be heard in the recording</source>
        <translation>тишина: голоса в записи не слышно</translation>
    </message>
    <message>
        <source>a short answer; check it: the participant may have finished early</source>
        <translation>короткий ответ — проверьте: участник мог закончить досрочно</translation>
    </message>
    <message>
        <source>a gap in the data (damaged pages)</source>
        <translation>в данных разрыв (повреждённые страницы)</translation>
    </message>
    <message>
        <source>a damaged stream</source>
        <translation>повреждённый поток</translation>
    </message>
    <message>
        <source>this is not an OGG Vorbis recording</source>
        <translation>это не запись OGG Vorbis</translation>
    </message>
    <message>
        <source>a damaged header</source>
        <translation>повреждённый заголовок</translation>
    </message>
    <message>
        <source>an unknown Vorbis version</source>
        <translation>неизвестная версия Vorbis</translation>
    </message>
    <message>
        <source>a read error</source>
        <translation>ошибка чтения</translation>
    </message>
    <message>
        <source>a decoding error (%1)</source>
        <translation>ошибка декодирования (%1)</translation>
    </message>
    <message>
        <source>the file does not open: %1</source>
        <translation>файл не открывается: %1</translation>
    </message>
    <message>
        <source>the file holds several recordings of different formats</source>
        <translation>в файле несколько записей разного формата</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>файл пустой</translation>
    </message>
    <message>
        <source>read error: %1</source>
        <translation>ошибка чтения: %1</translation>
    </message>
    <message>
        <source>%1 s of the %2 s for the answer</source>
        <translation>%1 с из %2 с на ответ</translation>
    </message>
    <message>
        <source>the materials file %1 cannot be read: no variants shown</source>
        <translation>файл материалов %1 не читается: варианты не показаны</translation>
    </message>
    <message>
        <source>the materials %1 cannot be read (%2): no variants shown</source>
        <translation>материалы %1 не читаются (%2): варианты не показаны</translation>
    </message>
    <message>
        <source>not a plain file (a link or a device): not copied</source>
        <translation>не обычный файл (ссылка или устройство): не копируется</translation>
    </message>
    <message>
        <source>the folder&apos;s name is not one the station makes (date, subject, 6 digits of the login, 4 digits of the room, the station&apos;s digit): check whether it was renamed</source>
        <translation>имя папки не такое, какое даёт станция (дата, предмет, 6 цифр логина, 4 цифры аудитории, цифра станции): проверьте, не переименовали ли её</translation>
    </message>
    <message>
        <source>a stray folder: the station makes none like it</source>
        <translation>лишняя папка: станция такую не создаёт</translation>
    </message>
    <message>
        <source>a stray file: the station writes none like it</source>
        <translation>лишний файл: станция такой не пишет</translation>
    </message>
    <message>
        <source>a file instead of a participant folder: the code %1 counts as used, with no recordings</source>
        <translation>файл вместо папки участника: код %1 считается использованным, записей нет</translation>
    </message>
    <message>
        <source>a half-written file of a copy that was cut off: copy again</source>
        <translation>недописанный файл прерванного копирования: скопируйте заново</translation>
    </message>
    <message>
        <source>the equipment check&apos;s test recording does not play: %1</source>
        <translation>пробная запись проверки оборудования не воспроизводится: %1</translation>
    </message>
    <message>
        <source>there is no materials file %1: no variants shown</source>
        <translation>файла материалов %1 нет: варианты не показаны</translation>
    </message>
    <message>
        <source>  %1  peak %2  voice %3 s  longest pause %4 s</source>
        <translation>  %1  пик %2  голос %3 с  самая долгая пауза %4 с</translation>
    </message>
    <message>
        <source>  variant: the materials have no rows</source>
        <translation>  вариант: в материалах нет строк</translation>
    </message>
    <message>
        <source>  variant %1</source>
        <translation>  вариант %1</translation>
    </message>
    <message>
        <source>  variant %1 (the materials have no variant %2; the previous participant&apos;s variant was shown)</source>
        <translation>  вариант %1 (варианта %2 в материалах нет, показан вариант предыдущего участника)</translation>
    </message>
    <message>
        <source>−∞ dB</source>
        <translation>−∞ дБ</translation>
    </message>
    <message>
        <source> dB</source>
        <translation> дБ</translation>
    </message>
    <message>
        <source>In all: %1 participants, %2 of %3 recordings, %4 problems, %5 hints.</source>
        <translation>Итого: участников %1, записей %2 из %3, проблем %4, подсказок %5.</translation>
    </message>
    <message>
        <source>Answers in the folder %1</source>
        <translation>Ответы в папке %1</translation>
    </message>
    <message>
        <source>Variants by the participants&apos; codes, as the station chose them from the materials kim.zult.</source>
        <translation>Варианты — по кодам участников, как их выбирала станция по материалам kim.zult.</translation>
    </message>
    <message>
        <source>There are no answers folders Answer_… here.</source>
        <translation>Папок ответов Answer_… здесь нет.</translation>
    </message>
    <message>
        <source>Station %1</source>
        <translation>Станция %1</translation>
    </message>
    <message>
        <source>  date %1, subject %2, school %3, room %4, station %5</source>
        <translation>  дата %1, предмет %2, школа %3, аудитория %4, станция %5</translation>
    </message>
    <message>
        <source>  %1 participants (in the order they recorded; the station will not take these codes again)</source>
        <translation>  участников: %1 (в порядке записи; эти коды станция второй раз не примет)</translation>
    </message>
    <message>
        <source>Test recording %1: %2, peak %3</source>
        <translation>Пробная запись %1: %2, пик %3</translation>
    </message>
    <message>
        <source>Needs attention:</source>
        <translation>Требует внимания:</translation>
    </message>
    <message>
        <source>Worth a look:</source>
        <translation>Стоит проверить:</translation>
    </message>
    <message>
        <source>line %1</source>
        <translation>строка %1</translation>
    </message>
    <message>
        <source>the copy has no checksum list: it may be unfinished; only the recordings themselves were checked</source>
        <translation>в копии нет списка контрольных сумм: возможно, копирование не закончено; проверены только сами записи</translation>
    </message>
    <message>
        <source>the checksum list cannot be read: %1</source>
        <translation>список контрольных сумм не читается: %1</translation>
    </message>
    <message>
        <source>%1 of the list does not parse or leads outside the copy</source>
        <translation>%1 списка не разбирается или ведёт за пределы копии</translation>
    </message>
    <message>
        <source>the checksum does not match: the file in the copy is damaged</source>
        <translation>контрольная сумма не совпадает: файл в копии испорчен</translation>
    </message>
    <message>
        <source>the file is in the checksum list but not in the copy: not copied</source>
        <translation>файл есть в списке контрольных сумм, но в копии его нет: он не скопирован</translation>
    </message>
    <message>
        <source>the file is not in the checksum list: it came after the copy</source>
        <translation>файла нет в списке контрольных сумм: он появился после копирования</translation>
    </message>
    <message>
        <source>The copy is whole: all %1 checksums of the list %2 matched.
</source>
        <translation>Копия полная: все контрольные суммы из списка %2 совпали (файлов: %1).
</translation>
    </message>
    <message>
        <source>THE COPY IS NOT WHOLE: %1 of the %2 files of the list are there and match.</source>
        <translation>КОПИЯ НЕПОЛНАЯ: из %2 файлов списка на месте и совпадают %1.</translation>
    </message>
    <message>
        <source>THE COPY CANNOT BE CONFIRMED: it has no readable checksum list %1.</source>
        <translation>ПОЛНОТУ КОПИИ НЕ ПОДТВЕРДИТЬ: в ней нет читаемого списка контрольных сумм %1.</translation>
    </message>
    <message>
        <source>  participants not copied (%1): %2</source>
        <translation>  не скопированы участники (%1): %2</translation>
    </message>
    <message>
        <source>  files not copied (%1): %2</source>
        <translation>  не скопированы файлы (%1): %2</translation>
    </message>
    <message>
        <source>  Copy the station&apos;s folder again with zult-answers copy.</source>
        <translation>  Скопируйте папку станции ещё раз командой zult-answers copy.</translation>
    </message>
    <message>
        <source>the drive is full</source>
        <translation>на носителе кончилось место</translation>
    </message>
    <message>
        <source>the file is larger than the drive can hold</source>
        <translation>файл больше, чем носитель позволяет записать</translation>
    </message>
    <message>
        <source>the drive does not answer (pulled out?): %1</source>
        <translation>носитель не отвечает (вынут?): %1</translation>
    </message>
    <message>
        <source>the drive is read-only</source>
        <translation>носитель доступен только для чтения</translation>
    </message>
    <message>
        <source>no permission to write to the drive</source>
        <translation>нет прав на запись на носитель</translation>
    </message>
    <message>
        <source>folder %1: %2</source>
        <translation>папка %1: %2</translation>
    </message>
    <message>
        <source>folder %1 could not be made: %2</source>
        <translation>папку %1 не удалось создать: %2</translation>
    </message>
    <message>
        <source>the station&apos;s file cannot be read: %1</source>
        <translation>файл станции не читается: %1</translation>
    </message>
    <message>
        <source>what was written differs from the original when read back from the drive</source>
        <translation>записанное на носитель при чтении обратно не совпало с исходным</translation>
    </message>
    <message>
        <source>what was written cannot be read back from the drive: %1</source>
        <translation>записанное не читается с носителя: %1</translation>
    </message>
    <message>
        <source>a file of the same name appeared on the drive meanwhile</source>
        <translation>на носителе тем временем появился файл с тем же именем</translation>
    </message>
    <message>
        <source>there is no folder %1: connect the drive and name a folder on it</source>
        <translation>папки %1 нет: подключите носитель и укажите папку на нём</translation>
    </message>
    <message>
        <source>%1 is the station&apos;s folder or a folder in it: copy to another drive</source>
        <translation>папка %1 — это папка станции или папка в ней: копируйте на другой носитель</translation>
    </message>
    <message>
        <source>there is not enough room on the drive: %1 MB needed, %2 MB free</source>
        <translation>на носителе не хватает места: нужно %1 МБ, свободно %2 МБ</translation>
    </message>
    <message>
        <source>already there, comparing</source>
        <translation>уже есть, сверяю</translation>
    </message>
    <message>
        <source>copying</source>
        <translation>копирую</translation>
    </message>
    <message>
        <source>the drive already holds a different file of this name; it was not overwritten. Copy into another folder or find out where it came from</source>
        <translation>на носителе уже есть другой файл с этим именем; он не перезаписан. Скопируйте в другую папку или выясните, откуда он</translation>
    </message>
    <message>
        <source>the station&apos;s file kept changing while it was copied (is a station still recording?): copy again once the station has ended</source>
        <translation>файл станции менялся во время копирования (станция ещё записывает?): скопируйте заново, когда станция закончит работу</translation>
    </message>
    <message>
        <source>the checksum list was not written: %1</source>
        <translation>список контрольных сумм не записан: %1</translation>
    </message>
    <message>
        <source>The copy in %1 is written and verified: %2 new files (%3 MB), %4 already there and matching.</source>
        <translation>Копия в %1 записана и проверена: новых файлов %2 (%3 МБ), уже были и совпали %4.</translation>
    </message>
    <message>
        <source>Checksum list: %1/%2 (%3 files); to check it on another computer: cd &lt;copy folder&gt; &amp;&amp; sha256sum -c %2</source>
        <translation>Список контрольных сумм: %1/%2 (файлов: %3); проверить на другом компьютере: cd &lt;папка копии&gt; &amp;&amp; sha256sum -c %2</translation>
    </message>
    <message>
        <source>THE COPY IS NOT FINISHED: %1</source>
        <translation>КОПИЯ НЕ ЗАКОНЧЕНА: %1</translation>
    </message>
    <message>
        <source>  at the file %1; it is not on the drive under its name, everything written before it is verified.</source>
        <translation>  на файле %1; под своим именем на носителе его нет, всё записанное до него проверено.</translation>
    </message>
    <message>
        <source>  Files on the drive: %1 of %2 (%3 of them were there already).</source>
        <translation>  На носителе файлов: %1 из %2 (из них уже были: %3).</translation>
    </message>
    <message>
        <source>The checksum list %1/%2 names all %3 files, those not copied too: sha256sum -c fails on them, and zult-answers verify says which participants and files are missing.</source>
        <translation>Список контрольных сумм %1/%2 называет все файлы (%3), и нескопированные тоже: sha256sum -c на них выдаст ошибку, а zult-answers verify покажет, каких участников и файлов не хватает.</translation>
    </message>
    <message>
        <source>There is no checksum list on the drive: the copy cannot pass for a whole one.</source>
        <translation>Списка контрольных сумм на носителе нет: за полную копию она сойти не может.</translation>
    </message>
    <message>
        <source>  not copied %1: %2</source>
        <translation>  не скопирован %1: %2</translation>
    </message>
    <message>
        <source>.</source>
        <comment>decimal mark</comment>
        <translation>,</translation>
    </message>
    <message>
        <source>[%1%2] %3 of %4 MB, file %5 of %6  %7</source>
        <translation>[%1%2] %3 из %4 МБ, файл %5 из %6  %7</translation>
    </message>
</context>
</TS>
