# The translations: resources/i18n/*.ts compiled by Qt's lrelease at build
# time and built into the program's resources as ":i18n/<name>.qm", where the
# start-up looks for "tavo_<locale>".
if(TARGET Qt5::lrelease)
    set(MALLEO_LRELEASE Qt5::lrelease)
else()
    # Debian's qttools5-dev-tools; /usr/bin/lrelease may be a chooser for
    # another Qt, so Qt 5's own folder comes first.
    find_program(MALLEO_LRELEASE NAMES lrelease
        HINTS /usr/lib/qt5/bin /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/qt5/bin
        NO_DEFAULT_PATH)
    if(NOT MALLEO_LRELEASE)
        find_program(MALLEO_LRELEASE NAMES lrelease-qt5 lrelease REQUIRED)
    endif()
endif()

file(GLOB MALLEO_TS_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/i18n/*.ts)
set(MALLEO_I18N_DIR ${CMAKE_CURRENT_BINARY_DIR}/i18n)
file(MAKE_DIRECTORY ${MALLEO_I18N_DIR})

set(MALLEO_QM_FILES)
set(MALLEO_QRC_ENTRIES)
foreach(ts ${MALLEO_TS_FILES})
    get_filename_component(name ${ts} NAME_WE)
    set(qm ${MALLEO_I18N_DIR}/${name}.qm)
    add_custom_command(OUTPUT ${qm}
        COMMAND ${MALLEO_LRELEASE} -silent ${ts} -qm ${qm}
        DEPENDS ${ts}
        COMMENT "Compiling translation ${name}"
        VERBATIM)
    list(APPEND MALLEO_QM_FILES ${qm})
    string(APPEND MALLEO_QRC_ENTRIES "    <file alias=\"${name}.qm\">${name}.qm</file>\n")
endforeach()

set(MALLEO_I18N_QRC ${MALLEO_I18N_DIR}/translations.qrc)
file(CONFIGURE OUTPUT ${MALLEO_I18N_QRC} CONTENT
"<!DOCTYPE RCC>
<RCC version=\"1.0\">
<qresource prefix=\"/i18n\">
@MALLEO_QRC_ENTRIES@</qresource>
</RCC>
" @ONLY)

# rcc by hand rather than through AUTORCC: the listed files do not exist
# until lrelease has run, so the dependency must be explicit.
set(MALLEO_I18N_CPP ${MALLEO_I18N_DIR}/qrc_translations.cpp)
add_custom_command(OUTPUT ${MALLEO_I18N_CPP}
    COMMAND Qt5::rcc --name translations --output ${MALLEO_I18N_CPP} ${MALLEO_I18N_QRC}
    DEPENDS ${MALLEO_I18N_QRC} ${MALLEO_QM_FILES}
    COMMENT "Building the translations into the resources"
    VERBATIM)
set_source_files_properties(${MALLEO_I18N_CPP} PROPERTIES SKIP_AUTOGEN ON)
target_sources(malleo_resources PRIVATE ${MALLEO_I18N_CPP})
