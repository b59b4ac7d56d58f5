// The animation-set job: a dropped ".XSA" is replaced by its compressed form.
#include "ZDK_Win32.h"

#include "MDA_MemoryManager.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XRAnimCompressed.h"

// True when the data file at _Path holds a compressed set at its top level.
static bool Zdk_IsCompressedAnimationSet(const CStr& _Path)
{
	CDataFile DFile;
	DFile.Open(_Path.Str());
	bool bCompressed = DFile.GetNext("COMPRESSEDANIMATIONSET2");
	DFile.Close();
	return bCompressed;
}

void CZdkDlg::Convert_AnimationSet(const CStr& _Path)
{
	// Compressing a compressed set would give empty sequences (their kind is not one
	// the compressor takes): such a file is left as it is.
	if (Zdk_IsCompressedAnimationSet(_Path))
	{
		LogToSystemLog(CStr("Animation set is already compressed: ") + _Path);
		return;
	}
	CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager();
	const int Mem0 = pMemMgr->GetUsedMem();
	TPtr<CXR_Anim_Base> spPlain = new CXR_Anim_Base;
	if (!spPlain)
		ThrowMemError("Convert");
	spPlain->Read(_Path.Str(), 0);
	const int Mem1 = pMemMgr->GetUsedMem();

	TPtr<CXR_Anim_Compressed> spCompressed = new CXR_Anim_Compressed;
	if (!spCompressed)
		ThrowMemError("Convert");
	spCompressed->Compress(*spPlain);
	const int Mem2 = pMemMgr->GetUsedMem();
	// The memory a set read at run time takes: a copy of the compressed set.
	TPtr<CXR_Anim_Base> spCopy = spCompressed->Duplicate();
	const int Mem3 = pMemMgr->GetUsedMem();
	LogToSystemLog(CStr("Original memory %d, Remaining memory %d", Mem1 - Mem0, Mem3 - Mem2));

	// Written beside the file and renamed over it: a failed write keeps the plain set.
	spCompressed->WriteFile(_Path.Str(), 3);
}
