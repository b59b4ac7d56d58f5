// Reads arbitrary bytes as a compiled world file through the world-file resources: the
// model index (XWI), two object resources (XWD) and the model directory that
// ReadAllModels walks, with a stand-in BSP model class that reads nothing, so the
// counts and entries are what is exercised. Any fault must be a CCException.
#include "FuzzWorldData.h"

#include "Raster/MXR_VBContext.h"
#include "WBSPModel.h"
#include "WDataRes_XW.h"

namespace
{
class CFuzzBSP : public CXR_Model_BSP
{
	MRTC_DECLARE;

public:
	using CXR_Model_BSP::Create;
	void Create(int, CDataFile*, int, CXR_PhysicsModel*) override {}
};
CReferenceCount* CFuzzBSP::MRTC_CreateObject() { return new CFuzzBSP; }
constinit MRTC_RuntimeClass CFuzzBSP::m_RuntimeClass("CFuzz_WorldResources_BSP", int32(sizeof(CFuzzBSP)), 0,
	&CFuzzBSP::MRTC_CreateObject, &CXR_Model_BSP::m_RuntimeClass);

// The stand-in's record and the VB context its base needs, entered once.
void Setup()
{
	static bool s_bDone = false;
	if (s_bDone)
		return;
	s_bDone = true;
	static MRTC_ClassContainer s_Container;
	s_Container.Insert(&CFuzzBSP::m_RuntimeClass);
	MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&s_Container);
	if (!MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.VBCONTEXT"))
	{
		TPtr<CXR_VBContext> spVBC = new CXR_VBContext;
		spVBC->Create(256);
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spVBC.Get()), "SYSTEM.VBCONTEXT");
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return 0;
	Setup();
	CWorldDataCore* pWData = Fuzz_WorldData();
	if (!pWData || !Fuzz_WriteDataFile("WORLDS/fuzz.xw", _pData, _Size))
		return 0;
	try
	{
		TPtr<CWRes_XWIndex> spIndex = new CWRes_XWIndex;
		if (spIndex->Create(pWData, "XWI:fuzz.xw", nullptr, WRESOURCE_CLASS_XWINDEX))
			for (int i = 0; i < spIndex->m_lModelOffsets.Len(); i++)
				spIndex->GetModelFileOffset(i);
	}
	catch (CCException&)
	{
	}
	for (const char* pName : {"XWD:fuzz.xw:0", "XWD:fuzz.xw:1"})
		try
		{
			TPtr<CWRes_XWResource> spData = new CWRes_XWResource;
			if (spData->Create(pWData, pName, nullptr, WRESOURCE_CLASS_XWRESOURCE) && spData->GetDataSize() > 0)
				(void)static_cast<volatile uint8*>(spData->GetData())[spData->GetDataSize() - 1];
		}
		catch (CCException&)
		{
		}
	try
	{
		TPtr<CWRes_Model_XW> spModel = new CWRes_Model_XW;
		spModel->Create(pWData, "BSP:fuzz.xw:1", nullptr, WRESOURCE_CLASS_BSPMODEL);
		spModel->ReadAllModels(pWData, "CFuzz_WorldResources_BSP");
	}
	catch (CCException&)
	{
	}
	pWData->Resource_DeleteUnreferenced(-1);
	return 0;
}
