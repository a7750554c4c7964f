# The suites of the Windows build, run under wine through ctest
# (CMAKE_CROSSCOMPILING_EMULATOR). They are the Linux suites' own sources, minus the
# cases that need POSIX (descriptor limits, symbolic links, localedef; guarded in
# their files), plus the Windows-only suites in win32/:
#   win32_platform_test  the Windows back end: numbers in a comma locale, folders,
#                        version, processes
#   win32_tick_count_test  the GetTickCount64 stand-in for Windows XP
#   xp_imports           every import of the three programs exists on Windows XP
#                        (objdump on the build machine, not under wine)
#   win32_dialog_test    the native dialog, driven from inside the test (needs X)
#   cli_upgrade_*        qvupgrade-cli.exe against the Linux simulator, with wine
#                        reporting Windows XP (FTP path) and Windows 10 (block path)
#   cli_instrument_lock  a second qvupgrade-cli.exe for an instrument in use is
#                        refused; a killed run's lock does not block
qv_add_test(platform_socket_test SOURCES platform/socket_test.cpp LIBS platform)
qv_add_test(platform_thread_test SOURCES platform/thread_test.cpp LIBS platform THREADS)
qv_add_test(platform_cnumbers_test SOURCES platform/cnumbers_test.cpp LIBS platform)
qv_add_test(platform_instance_lock_test SOURCES platform/instance_lock_test.cpp LIBS platform THREADS)
qv_add_test(instrument_answers_test SOURCES instrument/answers_test.cpp LIBS instrument)
qv_add_test(platform_files_test SOURCES platform/files_test.cpp LIBS platform)
qv_add_test(platform_program_folder_test SOURCES platform/program_folder_test.cpp LIBS platform)
qv_add_test(instrument_socket_errors_test SOURCES instrument/socket_errors_test.cpp LIBS instrument)
qv_add_test(instrument_tcp_comm_test SOURCES instrument/tcp_comm_test.cpp LIBS instrument)
qv_add_test(instrument_block_transfer_test SOURCES instrument/block_transfer_test.cpp
            LIBS instrument THREADS)
qv_add_test(ftp_reply_test SOURCES ftp/ftp_reply_test.cpp LIBS ftp)
qv_add_test(ftp_control_test SOURCES ftp/ftp_control_test.cpp LIBS ftp)
qv_add_test(ftp_server_test SOURCES ftp/ftp_server_test.cpp LIBS ftp)
qv_add_test(ftp_store_test SOURCES ftp/ftp_store_test.cpp LIBS ftp PORT20 THREADS)
qv_add_test(upgrade_text_test SOURCES upgrade/upgrade_text_test.cpp LIBS upgrade)
qv_add_test(copy_checks_test SOURCES upgrade/copy_checks_test.cpp LIBS upgrade)
qv_add_test(package_plan_test SOURCES upgrade/package_plan_test.cpp LIBS upgrade)
qv_add_test(upgrade_block_test SOURCES upgrade/upgrade_block_test.cpp LIBS upgrade THREADS)
qv_add_test(upgrade_ftp_test SOURCES upgrade/upgrade_ftp_test.cpp LIBS upgrade PORT20 THREADS)
qv_add_test(run_isolation_test SOURCES upgrade/run_isolation_test.cpp LIBS upgrade THREADS)
qv_add_test(dialog_test SOURCES app/dialog_test.cpp LIBS upgrade)
qv_add_test(dialog_options_test SOURCES app/dialog_options_test.cpp LIBS qvupgrade_dialog_options)
qv_add_test(sim_command_port_test SOURCES sim/command_port_test.cpp)

set(QV_HOST_BIN "" CACHE PATH "The Linux build's bin/ folder (qv450-sim, qvupgrade-cli), for the end-to-end tests")
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/win32/CMakeLists.txt)
  add_subdirectory(win32)
endif()
