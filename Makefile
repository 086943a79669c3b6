# Set-up, build and tests on Debian 12. `make test` and `make run` install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= 2

# Debian packages the build and the tests need.
PACKAGES := build-essential cmake pkg-config ca-certificates openssl qt6-base-dev libgtest-dev \
	libgmime-3.0-dev libgsasl-dev libssl-dev python3-aiosmtpd fp-utils \
	qtkeychain-qt6-dev qt6-qpa-plugins qt6-wayland \
	libfreexl-dev mdbtools-dev libsqlite3-dev python3-xlwt libquazip1-qt6-dev python3-openpyxl libchm-dev \
	libetpan-dev dovecot-imapd qt6-translations-l10n libxcb1-dev xvfb \
	dpkg-dev file desktop-file-utils appstream

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

PREFIX ?= /usr/local

# make check-asan: the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer in
# a folder of its own; any report fails the test that caused it.
ASAN_DIR ?= build-asan
ASAN_ENV := QT_QPA_PLATFORM=offscreen \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: deps configure build test check-asan check-threads check-races fuzz tidy format-check display run install package clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get -o DPkg::Lock::Timeout=600 update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

check-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DMM_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j$(JOBS)
	cd $(ASAN_DIR) && $(ASAN_ENV) ctest --output-on-failure -j$(JOBS)

# Runs each test program $(2) (folder/name) of the build folder $(1) with the environment $(3),
# one after another, and fails after the last if any failed, naming them. A program still running
# after TEST_MINUTES is stopped (SIGTERM: a Qt test prints its threads' stacks) and counts as failed.
TEST_MINUTES ?= 20
define run-tests
	@failed=""; for test in $(2); do \
	  echo "== $$test ($(4))"; \
	  (cd $(1)/tests/$$(dirname $$test) && \
	   $(3) LANG=C.UTF-8 GTEST_BRIEF=1 timeout -k 60 $(TEST_MINUTES)m ./$$(basename $$test)) \
	    || failed="$$failed $$test"; \
	done; \
	if [ -n "$$failed" ]; then echo "Failed under $(4):$$failed"; exit 1; fi
endef

# make check-threads: only the tests of the parts that run threads — the host platform with its
# delivery and transports, sending, runs, sign-in, the inbox readers, the host's windows over
# delivery, the dialog's check and corvane-send — built and run as check-asan does (CI runs
# this; check-asan takes the whole suite).
THREAD_TESTS := host/tst_host host/tst_mime host/tst_transport host/tst_delivery host/tst_localstore \
	host/tst_crashsafety sending/tst_sending sending/tst_runkills sending/tst_dlgProgress runs/tst_runs \
	signin/tst_signin signin/tst_signed_in_mailing inbox/tst_inboxreaders app/tst_replies \
	app/tst_signinsettings app/tst_hostwindows app/tst_launch dialog/tst_dlgSendPreview e2e/tst_endtoend \
	cli/tst_corvane_send cli/tst_corvane_send_account
check-threads: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DMM_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j$(JOBS) --target mm_languages mm_source_reader $(notdir $(THREAD_TESTS))
	$(call run-tests,$(ASAN_DIR),$(THREAD_TESTS),$(ASAN_ENV),AddressSanitizer and UBSan)

# make check-races: the tests of the delivery threads — the store, the Outbox, delivery and its
# transports, runs, token renewal, the inbox readers and corvane-send — built with
# ThreadSanitizer in a folder of its own; a data race or a lock-order inversion fails the test.
# Qt and GLib are not built with it: cmake/tsan.supp drops the reports of their insides, and
# cmake/tsan_vfork.cpp, preloaded, makes Qt start child processes in a copy of the memory.
TSAN_DIR ?= build-tsan
TSAN_ENV := QT_QPA_PLATFORM=offscreen LD_PRELOAD=$(CURDIR)/$(TSAN_DIR)/tsan_vfork.so \
	TSAN_OPTIONS=suppressions=$(CURDIR)/cmake/tsan.supp:second_deadlock_stack=1
RACE_TESTS := host/tst_transport host/tst_delivery host/tst_localstore host/tst_crashsafety \
	sending/tst_sending sending/tst_runkills runs/tst_runs signin/tst_signin signin/tst_signed_in_mailing \
	inbox/tst_inboxreaders cli/tst_corvane_send
check-races: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DMM_SANITIZE=thread
	cmake --build $(TSAN_DIR) -j$(JOBS) --target mm_languages mm_source_reader $(notdir $(RACE_TESTS))
	$(CXX) -shared -fPIC -O1 -o $(TSAN_DIR)/tsan_vfork.so cmake/tsan_vfork.cpp -ldl
	$(call run-tests,$(TSAN_DIR),$(RACE_TESTS),$(TSAN_ENV),ThreadSanitizer)

# make fuzz: every fuzz target built with clang (libFuzzer, AddressSanitizer, UBSan) in a folder of
# its own and run for FUZZ_SECONDS each, from a corpus kept in that folder; a crash fails it and
# leaves the input that caused it beside the corpus.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?= fuzz_smtp_reply fuzz_vcard fuzz_html_text fuzz_csv fuzz_xls fuzz_xls_records fuzz_mdb fuzz_inbox
fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES=clang
	CXX=clang++ CC=clang cmake -S tests/fuzz -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target $(FUZZ_TARGETS)
	@for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$target $(FUZZ_DIR)/crashes && \
	  echo "== $$target for $(FUZZ_SECONDS) s" && \
	  $(FUZZ_DIR)/$$target -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 \
	    -artifact_prefix=$(FUZZ_DIR)/crashes/$$target- $(FUZZ_DIR)/corpus/$$target || exit 1; \
	done

# make tidy: the static checks of .clang-tidy over every source file of the tree (about an hour
# on 2 cores); any finding fails it. make format-check: every source file laid out as
# .clang-format says.
TIDY_FILES := '$(CURDIR)/(src|app|tests|bench)/'
tidy: build
	@$(MAKE) --no-print-directory deps PACKAGES=clang-tidy
	run-clang-tidy -p $(BUILD_DIR) -j$(JOBS) -quiet $(TIDY_FILES) 2>&1 | tee $(BUILD_DIR)/tidy.log
	@! grep -q "warning:" $(BUILD_DIR)/tidy.log || { echo "clang-tidy found the above"; exit 1; }

format-check:
	@$(MAKE) --no-print-directory deps PACKAGES=clang-format
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

PROGRAM := $(BUILD_DIR)/program/corvane

# make run: the program on this desktop, with the add-in of this build registered for the
# user and, on the first run, a demo mail store (contacts and a draft) in the user's data folder.
display:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run starts a desktop program, but this session has no display (neither DISPLAY nor WAYLAND_DISPLAY is set)."; \
	  echo "Run it from a terminal of a graphical desktop session."; \
	  exit 1; \
	fi

run: display configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target corvane mm_addin
	$(PROGRAM) --register-addin $(BUILD_DIR)/program/libmm_addin.so
	@draft="$$($(PROGRAM) --create-demo-store)" && \
	if [ -n "$$draft" ]; then echo "Opening $$draft"; $(PROGRAM) "$$draft"; else $(PROGRAM); fi

# make install: the program folder in $(PREFIX)/lib/corvane-mass-mailer, `corvane` in
# $(PREFIX)/bin, and the installed add-in registered for the user who runs it.
install: build
	$(SUDO) cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	$(SUDO) update-desktop-database -q $(PREFIX)/share/applications
	$(PREFIX)/bin/corvane --register-addin $(PREFIX)/lib/corvane-mass-mailer/libmm_addin.so

# make package: the Debian package $(BUILD_DIR)/corvane-mass-mailer_<version>_<arch>.deb of the
# program under /usr; install it with `sudo apt install ./$(BUILD_DIR)/corvane-mass-mailer_*.deb`.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR)
