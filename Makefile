# The two commands of the README:
#   make run   installs what is missing, builds, and plays the demo in a window
#   make test  installs what is missing, builds, and runs every test (what CI runs)
#   make web   builds the browser page into build/web/site; make serve serves it
#   make deb   builds build/package/tmt-preview_VERSION_ARCH.deb
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build web serve deb format test-ci test-asan test-tsan test-fuzz test-web clean

run:
	@scripts/ensure-deps run
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	build/default/tmt-preview

build:
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

web:
	@scripts/ensure-deps web
	cmake --preset web
	cmake --build --preset web -j $(JOBS)

# Debian's hardening flags, as dpkg-buildflags gives them to any package.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb:
	@scripts/ensure-deps deb
	cmake --preset package \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build --preset package -j $(JOBS)
	cd build/package && cpack -G DEB
	@ls build/package/tmt-preview_*.deb

PORT ?= 8086
serve: web
	node web/serve.mjs build/web/site $(PORT)

test:
	@scripts/ensure-deps test
	$(MAKE) --no-print-directory test-ci test-asan test-tsan test-fuzz test-web

test-ci:
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

test-tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan

test-fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run build/fuzz 60

test-web:
	cmake --preset web
	cmake --build --preset web -j $(JOBS)
	ctest --preset web

# Applies .clang-format to every C++ file (make test checks it).
format:
	scripts/check-format --fix

clean:
	rm -rf build
