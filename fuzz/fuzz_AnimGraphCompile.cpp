// Feeds registry text to the animation-graph compiler as a whole source: the text is
// read as a registry script and its first key, when it is ANIMGRAPH, goes through
// Compile (reading, processing, conversion, the dump and the consistency check) as a
// source file in a private temporary folder, where the dump is written and included
// files are looked for. The compile must end in success or failure, never in a crash,
// and a graph it reports as compiled must pass the consistency check.
//
// Input: an ANIMGRAPH registry script (seeds: the sample hero graph in one file, a
// graph of inherited states with shared condition subtrees, and one that fails).
#include "XRAnimGraphCompiler.h"

#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
std::string FuzzFolder()
{
	static std::string s_Folder;
	if (s_Folder.empty())
	{
		char Template[] = "/tmp/zdk_fuzz_ag_XXXXXX";
		const char* p = mkdtemp(Template);
		if (!p)
			abort();
		s_Folder = p;
		// The dumps go with the folder when the run ends.
		atexit([] {
			std::error_code Error;
			std::filesystem::remove_all(s_Folder, Error);
		});
	}
	return s_Folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16)
		return 0;
	const std::string Input((const char*)_pData, _Size);

	spCRegistry spReg(new CRegistry_Dynamic);
	try
	{
		spReg->XRG_Parse(Input.c_str(), Input.c_str(), int(Input.size()), CStr());
	}
	catch (CCException&)
	{
		return 0; // not a registry script
	}
	if (!spReg->GetNumChildren() || spReg->GetChild(0)->GetThisName().Ansi() != "ANIMGRAPH")
		return 0;

	const std::string Source = FuzzFolder() + "/Fuzz.xrg";
	CXRAG_Compiler Compiler;
	spCXRAG spGraph = new CXRAG;
	CStr Output;
	bool bOk = false;
	try
	{
		bOk = Compiler.Compile(spReg->GetChild(0), spGraph, Source.c_str(), Output);
	}
	catch (CCException&)
	{
		// Compile reports its failures by its result.
		abort();
	}
	if (bOk && spGraph->CheckConsistency(false).Len())
		abort();
	return 0;
}
