# The core: everything that is not a window, on Qt Core (and Qt SerialPort
# for the port list), libmosquitto and threads: the device link, the
# measurement and logging, the settings file, publishing, the history data,
# the monitor and the program without a window. The program's build and the
# fuzzing project (fuzz/) both make it from here.
include(GNUInstallDirs)
set(OSTRELLE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/..)
set(core_folders settings device measure config history publish monitor service)
set(CORE_SOURCES)
set(CORE_HEADERS)
foreach(folder ${core_folders})
  file(GLOB sources CONFIGURE_DEPENDS ${OSTRELLE_SOURCE}/${folder}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${OSTRELLE_SOURCE}/${folder}/*.h)
  list(APPEND CORE_SOURCES ${sources})
  list(APPEND CORE_HEADERS ${headers})
endforeach()
list(FILTER CORE_SOURCES EXCLUDE REGEX "/service/main\\.cpp$")
if(WIN32)
  list(FILTER CORE_SOURCES EXCLUDE REGEX "Posix\\.cpp$")
else()
  list(FILTER CORE_SOURCES EXCLUDE REGEX "Win32\\.cpp$")
endif()

add_library(ostrelle_core STATIC ${CORE_SOURCES} ${CORE_HEADERS})
set_target_properties(ostrelle_core PROPERTIES AUTOMOC ON)
target_include_directories(ostrelle_core PUBLIC ${OSTRELLE_SOURCE})
target_compile_definitions(ostrelle_core PRIVATE OSTRELLE_VERSION="${PROJECT_VERSION}")
if(NOT WIN32)
  # Where the package installs the program without a window.
  target_compile_definitions(ostrelle_core PRIVATE
    OSTRELLE_LIBEXEC_DIR="${CMAKE_INSTALL_FULL_LIBEXECDIR}/ostrelle")
endif()
target_link_libraries(ostrelle_core PUBLIC
  Qt6::Core Qt6::SerialPort Threads::Threads PkgConfig::MOSQUITTO)

# The English translation: compiled from translations/ostrelle_en.ts at build
# time and built into the program (and every test) as :/i18n/ostrelle_en.qm.
# scripts/update-translations.sh brings the .ts file up to date with the sources.
set(OSTRELLE_TS_FILES ${OSTRELLE_SOURCE}/translations/ostrelle_en.ts)
qt_add_lrelease(ostrelle_core TS_FILES ${OSTRELLE_TS_FILES}
  QM_FILES_OUTPUT_VARIABLE OSTRELLE_QM_FILES)
qt_add_resources(ostrelle_core ostrelle_translations
  PREFIX /i18n BASE ${CMAKE_CURRENT_BINARY_DIR} FILES ${OSTRELLE_QM_FILES})

