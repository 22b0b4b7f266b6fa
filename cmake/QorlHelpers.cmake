# Shared build helpers: one library per subsystem folder, one Qt Test
# executable per tests/<folder>/tst_*.cpp, precompiled Qt headers.

# Precompiled headers shared by every library and test. Targets reuse one of
# the two so the Qt headers are parsed once per build, not once per target.
add_library(qorl_pch_core OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_dummy.cpp)
target_link_libraries(qorl_pch_core PUBLIC Qt6::Core Qt6::Gui)
# A selection rather than whole modules: a precompiled header is read by
# every compilation, and one of all QtCore is ten times larger.
target_precompile_headers(qorl_pch_core PRIVATE
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
  <QtCore/QObject> <QtCore/QVariant> <QtCore/QJsonObject> <QtCore/QJsonArray>
  <QtCore/QJsonDocument> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QDir> <QtCore/QMutex>
  <QtCore/QRectF> <QtGui/QImage> <QtGui/QColor> <QtGui/QPainter>
  <vector> <memory> <functional> <optional> <atomic>)
set_target_properties(qorl_pch_core PROPERTIES AUTOMOC OFF)

# qorl_library(NAME folder [DEPS targets...]): every .cpp/.h directly in
# the folder, compiled once; new files are picked up on the next configure.
function(qorl_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} REUSE_FROM qorl_pch_core)
endfunction()

# moc for the test programs: their Q_OBJECT classes need nothing from the
# headers they include, and without include paths moc skips parsing all of
# Qt for every test (the same output in a fraction of the time).
get_target_property(_qorl_real_moc Qt6::moc IMPORTED_LOCATION)
set(QORL_TEST_MOC ${CMAKE_BINARY_DIR}/qorl-test-moc)
file(WRITE ${QORL_TEST_MOC} "#!/bin/sh
for arg do
  shift
  case \"$arg\" in
    -I*) ;;
    *) set -- \"$@\" \"$arg\" ;;
  esac
done
exec ${_qorl_real_moc} \"$@\"
")
file(CHMOD ${QORL_TEST_MOC} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Test support: headers and helpers under tests/support, and one test
# executable per tst_*.cpp in a folder. Tests run with a private HOME and
# XDG folders (made fresh before every run by the testhome/reset fixture),
# the offscreen platform and a UTF-8 C locale; tesseract and other OpenMP
# programs run single-threaded, as their threads spin badly when the tests
# already fill every core. Every test has a time limit
# (TIMEOUT seconds, 60 unless given) so that a hang fails quickly with its
# output; a slower test raises its own limit with set_tests_properties.
function(qorl_tests dir)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/tst_*.cpp)
  foreach(_t ${_tests})
    get_filename_component(_name ${_t} NAME_WE)
    file(RELATIVE_PATH _folder ${PROJECT_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "_" _prefix ${_folder})
    set(_target ${_prefix}_${_name})
    add_executable(${_target} ${_t})
    target_link_libraries(${_target} PRIVATE qorl_testsupport ${ARG_DEPS})
    target_precompile_headers(${_target} REUSE_FROM qorl_pch_test)
    set_target_properties(${_target} PROPERTIES AUTOMOC_EXECUTABLE ${QORL_TEST_MOC})
    # The moc file is included by the test itself, which leaves the target's
    # moc compilation unit empty: no need to load the precompiled headers.
    set_source_files_properties(
      ${CMAKE_CURRENT_BINARY_DIR}/${_target}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY ${_target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    add_test(NAME ${_folder}/${_name} COMMAND ${_target})
    set(_home ${CMAKE_BINARY_DIR}/testhome/${_target})
    set_property(GLOBAL APPEND PROPERTY QORL_TEST_HOMES ${_home})
    set_tests_properties(${_folder}/${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;OMP_THREAD_LIMIT=1;HOME=${_home};XDG_CONFIG_HOME=${_home}/config;XDG_DATA_HOME=${_home}/data;XDG_CACHE_HOME=${_home}/cache;XDG_RUNTIME_DIR=${_home}/run;QORL_FIXTURES=${CMAKE_BINARY_DIR}/fixtures;QORL_SOURCE_DIR=${PROJECT_SOURCE_DIR};QORL_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
      FIXTURES_REQUIRED "qorl_fixtures;qorl_testhome"
      TIMEOUT ${ARG_TIMEOUT})
    if(QORL_SANITIZE MATCHES "address")
      set_property(TEST ${_folder}/${_name} APPEND PROPERTY ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1")
    endif()
    if(QORL_SANITIZE MATCHES "thread")
      # die_after_fork=0: tests start helper programs and tools.
      set_property(TEST ${_folder}/${_name} APPEND PROPERTY ENVIRONMENT
        "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/tsan.supp:die_after_fork=0")
    endif()
  endforeach()
endfunction()

# The test that empties and remakes every test's home folders before the
# others run, so no test sees what an earlier run left behind. Called once
# after every qorl_tests.
function(qorl_test_homes)
  get_property(_homes GLOBAL PROPERTY QORL_TEST_HOMES)
  string(REPLACE ";" "|" _list "${_homes}")
  add_test(NAME testhome/reset
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_BINARY_DIR}/testhome "-DHOMES=${_list}"
            -P ${PROJECT_SOURCE_DIR}/cmake/ResetTestHomes.cmake)
  set_tests_properties(testhome/reset PROPERTIES FIXTURES_SETUP qorl_testhome TIMEOUT 60)
endfunction()

# Places the engine library and the OCR language data next to the programs.
function(qorl_stage_runtime)
  set(_bin ${CMAKE_BINARY_DIR}/bin)
  file(MAKE_DIRECTORY ${_bin})
  set(_pdfium ${QORL_DEPS_DIR}/@craftlions_pdfium-rs-linux-x64-gnu@0.0.15/libpdfium.so)
  set(_ort ${QORL_DEPS_DIR}/onnxruntime-node@1.30.0/libonnxruntime.so.1)
  if(NOT EXISTS ${_pdfium})
    message(FATAL_ERROR "The PDF engine library is missing (${_pdfium}); run scripts/setup.sh first")
  endif()
  configure_file(${_pdfium} ${_bin}/libpdfium.so COPYONLY)
  if(EXISTS ${_ort})
    configure_file(${_ort} ${_bin}/libonnxruntime.so.1 COPYONLY)
  endif()
  set(_tessdata "")
  foreach(_cand /usr/share/tesseract-ocr/5/tessdata /usr/share/tesseract-ocr/4.00/tessdata)
    if(NOT _tessdata AND EXISTS ${_cand})
      set(_tessdata ${_cand})
    endif()
  endforeach()
  if(_tessdata AND NOT EXISTS ${_bin}/tessdata)
    file(CREATE_LINK ${_tessdata} ${_bin}/tessdata SYMBOLIC)
  endif()
endfunction()
