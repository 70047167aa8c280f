/*
 * Redirects the program's imported curl_easy_setopt by overwriting its slot in the import address
 * table. InstallCurlStandIn finds the slot in the loaded image, keeps the old pointer in g_real
 * and writes StandIn there; StandIn then forwards through g_real.
 */
#include "CurlStandInForward.h"

#include <windows.h>

#include <cstring>
#include <mutex>

namespace {

CurlSetopt g_real = nullptr;

CURLcode StandIn(CURL* handle, CURLoption option, ...)
{
    va_list args;
    va_start(args, option);
    const CURLcode rc = ForwardCurlSetopt(g_real, handle, option, args);
    va_end(args);
    return rc;
}

// The slot of this program's import table through which every call of curl_easy_setopt goes
// (the transport is linked into the program), or null.
ULONG_PTR* ImportSlot()
{
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name;
         ++dll) {
        if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "libcurl.dll") != 0)
            continue;
        // The name table still holds names after loading, while the parallel slots hold resolved
        // addresses, so both advance together.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "curl_easy_setopt") == 0)
                return &slots->u1.Function;
        }
    }
    return nullptr;
}

} // namespace

void InstallCurlStandIn()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ULONG_PTR* slot = ImportSlot();
        if (!slot)
            return;
        // Saved before the slot changes, since StandIn calls through it.
        g_real = reinterpret_cast<CurlSetopt>(*slot);
        DWORD protection = 0;
        // The import table may be read-only, so the page is made writable for the one store and
        // then gets its old protection back.
        VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
        *slot = reinterpret_cast<ULONG_PTR>(&StandIn);
        VirtualProtect(slot, sizeof *slot, protection, &protection);
    });
}
