// A class library for the registry tests: registers one class of its own and a second
// record under a name the test program registers too, counts its attach calls, and can
// be told to give no class container.
#include "Mrtc.h"

class CTestLibClass : public CReferenceCount
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CTestLibClass, CReferenceCount);

// Shadows the test program's "CTestRtcBase"; the size 1 tells the records apart.
static MRTC_RuntimeClass g_ShadowRecord("CTestRtcBase", 1, 0, nullptr, &CReferenceCount::m_RuntimeClass);
static MRTC_ClassRegistrar g_ShadowRegistrar(&g_ShadowRecord);

static int g_nAttach = 0;
static int g_nDetach = 0;
static MRTC_ObjectManager* g_pAttachedTo = nullptr;

// The container entry point, which can be told to give none, as a broken library would.
static bool g_bNoContainer = false;

extern "C" __attribute__((visibility("default"))) MRTC_ClassContainer* MRTC_GetClassContainer()
{
	return g_bNoContainer ? nullptr : MRTC_GetModuleClassContainer();
}

extern "C" __attribute__((visibility("default"))) void TestClassLib_SetNoContainer(int _bNoContainer)
{
	g_bNoContainer = _bNoContainer != 0;
}

extern "C" __attribute__((visibility("default"))) void MRTC_DLLAttachProcess(MRTC_ObjectManager* _pObjMgr)
{
	g_nAttach++;
	g_pAttachedTo = _pObjMgr;
}

extern "C" __attribute__((visibility("default"))) void MRTC_DLLDetachProcess(MRTC_ObjectManager*)
{
	g_nDetach++;
}

extern "C" __attribute__((visibility("default"))) int TestClassLib_Counts(MRTC_ObjectManager** _ppAttachedTo)
{
	*_ppAttachedTo = g_pAttachedTo;
	return g_nAttach * 100 + g_nDetach;
}
