# The two commands of the README: `make run` and `make test` (both install what is missing).
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The first of the six ports of the local fakes (`make run PORT=19000`); by default the
# first six free ones from 18080 up.
PORT ?=

.PHONY: deps configure build run test bench release clean

deps:
	scripts/install-deps

# Configured every time, so that CMAKE_FLAGS given later take effect in an existing folder.
build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vellumtape

# A build that can sign in (a Google OAuth client as CMake cache variables, or
# VELLUMTAPE_CLIENT_ID and VELLUMTAPE_CLIENT_SECRET in the environment) runs for real;
# one without a client runs the way scripts/try-with-fakes does, against the local fakes
# in a trial profile of its own.
configured = grep -Eqs '^VELLUMTAPE_GOOGLE_CLIENT_$(1):[A-Z]+=.' $(BUILD_DIR)/CMakeCache.txt || [ -n "$$VELLUMTAPE_CLIENT_$(1)" ]

run: build
	@if { $(call configured,ID); } && { $(call configured,SECRET); }; then \
	  scripts/run-app $(BUILD_DIR); \
	else \
	  cmake --build $(BUILD_DIR) -j $(JOBS) --target vt-fake-servers && scripts/try-with-fakes $(BUILD_DIR) --trial $(if $(PORT),--port $(PORT)); \
	fi

test: deps
	scripts/folder-graph --quiet
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLUMTAPE_SANITIZE=ON -DVELLUMTAPE_BUILD_BENCH=OFF -DVELLUMTAPE_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	scripts/run-tests $(TEST_BUILD_DIR)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMTAPE_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	scripts/run-benchmarks build-bench

# A release: the installed folder packed as dist/vellumtape-<version>-linux-x86_64.tar.xz
# and, given the minisign secret key, signed beside it. The build's version, read token and
# the signing key's public half come in as usual:
#   make release RELEASE_VERSION=1.4.0 SIGNING_KEY=~/.minisign/vellumtape.key \
#     CMAKE_FLAGS="-DVELLUMTAPE_GITEA_READ_TOKEN=… -DVELLUMTAPE_UPDATE_PUBLIC_KEY=RWQ…"
RELEASE_BUILD_DIR ?= build-release
RELEASE_VERSION ?=
SIGNING_KEY ?=

release: deps
	@test -n "$(RELEASE_VERSION)" || { echo "make release: give RELEASE_VERSION=1.2.3" >&2; exit 1; }
	cmake -S . -B $(RELEASE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMTAPE_BUILD_TESTS=OFF \
	  -DVELLUMTAPE_BUILD_BENCH=OFF -DVELLUMTAPE_SHORT_VERSION=$(RELEASE_VERSION) $(CMAKE_FLAGS)
	cmake --build $(RELEASE_BUILD_DIR) -j $(JOBS) --target vellumtape
	scripts/make-release $(RELEASE_BUILD_DIR) $(RELEASE_VERSION) $(SIGNING_KEY)

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) build-bench $(RELEASE_BUILD_DIR)
