/*
 * Probes write every server callback they handle into one static list, so a test can check the
 * order of calls across several objects. The fixture clears that shared state, then builds in a
 * fixed order: folders, registry, world data, server. Each later step takes what an earlier one
 * made, and teardown lets go of the server before the world data it was created with.
 */
#include "ServerTestSupport.h"

#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_SrvProbe, CWObject);

std::vector<std::string> CWObject_SrvProbe::ms_lEvents;
bool CWObject_SrvProbe::ms_bThrowOnCreate = false;

void CWObject_SrvProbe::OnCreate()
{
	Note("create");
	// "create" is already noted when this throws, so a refused creation still leaves its event;
	// the base OnCreate is then not reached.
	if (ms_bThrowOnCreate)
		throw CCException(nullptr, "OnCreate", "test", "Probe refuses to be made.", 0);
	CWObject::OnCreate();
}

void CWObject_SrvProbe::OnEvalKey(const CRegistry* _pKey)
{
	// Str() can give null, and a std::string must not be built from a null pointer, so a missing
	// name or value becomes "".
	const std::string Name = _pKey->GetThisName().Str() ? _pKey->GetThisName().Str() : "";
	const std::string Value = _pKey->GetThisValue().Str() ? _pKey->GetThisValue().Str() : "";
	Note("key " + Name + "=" + Value);
	if (Name == "THROW")
		throw CCException(nullptr, "OnEvalKey", "test", "Probe refuses the key.", 0);
	if (Name == "SUICIDE")
	{
		// Returning at once keeps the key from the base class and leaves this object's members
		// alone once its destruction has been asked for.
		m_pWServer->Object_Destroy(m_iObject);
		return;
	}
	CWObject::OnEvalKey(_pKey);
}

void CWObject_SrvProbe::OnInitInstance(int _Param0, int _Param1)
{
	Note("init " + std::to_string(_Param0) + " " + std::to_string(_Param1));
}

void CWObject_SrvProbe::OnFinishEvalKeys()
{
	Note("finish");
	CWObject::OnFinishEvalKeys();
}

void CWObject_SrvProbe::OnTransform(const CMat4Dfp32&) { Note("transform"); }

void CWObject_SrvProbe::OnDestroy() { Note("destroy"); }

mint CWObject_SrvProbe::OnMessage(const CWObject_Message& _Msg)
{
	Note("msg " + std::to_string(_Msg.m_Msg) + " " + std::to_string(_Msg.m_Param0) + " " + std::to_string(_Msg.m_iSender));
	m_lMessages.push_back(_Msg.m_Msg);
	// Message 100 posts message 101 to the object itself.
	if (_Msg.m_Msg == 100)
		m_pWServer->Message_Post(CWObject_Message(101, _Msg.m_Param0), m_iObject);
	// With message 100 and first parameter 5, the probe posts message 101 with 5 to itself and
	// answers 6.
	return mint(_Msg.m_Param0 + 1);
}

namespace NServerTest
{
namespace fs = std::filesystem;

void ServerWorld::SetUp()
{
	CDiskUtil::RemoveCorrupt(3);
	// Statics outlive a test, so events or a throw switch left by the previous one would leak into
	// this one.
	CWObject_SrvProbe::ms_lEvents.clear();
	CWObject_SrvProbe::ms_bThrowOnCreate = false;
	const std::string Data = m_Temp.m_Path + "/data/";
	const std::string Exe = m_Temp.m_Path + "/exe/";
	fs::create_directories(Data);
	fs::create_directories(Exe);
	m_System.m_pSystem->m_ExePath = Exe.c_str();
	m_spReg = new CRegistry_Dynamic;
	// The key has to be in the registry before the world data is created from it.
	m_spReg->AddKey("WORLDPATH", Data.c_str());
	m_spWData = new CWorldDataCore;
	m_spWData->Create(m_spReg, 0);
	m_spServer = NewServer();
}

void ServerWorld::TearDown()
{
	m_spServer = nullptr;
	m_spWData = nullptr;
	CDiskUtil::RemoveCorrupt(3);
}

TPtr<CTestServer> ServerWorld::NewServer(int _Flags, int _nObjects)
{
	TPtr<CTestServer> spServer = new CTestServer;
	spServer->Create(_Flags, m_spReg, m_spWData);
	spServer->GetMapData()->SetWorld("Maps\\Level01.xmp");
	spServer->World_InitObjects(_nObjects);
	return spServer;
}

int ServerWorld::Probe(const char* _pName)
{
	const int iObj = S()->Object_Create_3("SrvProbe", At(0, 0, 0));
	// An index of 0 or below is not named but is still returned, so the caller can check it.
	if (_pName && iObj > 0)
		S()->Object_SetName(iObj, _pName);
	return iObj;
}

namespace
{
// A model resource that is loaded and holds the model given.
class CHeldModel : public CWRes_Model
{
public:
	TPtr<CXR_Model> m_spModel;
	explicit CHeldModel(CXR_Model* _pModel) : m_spModel(_pModel) {}
	// Always reporting loaded lets the model be used without a file behind it.
	int IsLoaded() override { return 1; }
	CXR_Model* GetModel() override { return m_spModel; }
};
} // namespace

int ServerWorld::AddModel(CXR_Model* _pModel)
{
	return S()->GetMapData()->m_lspResources.Add(spCWResource(new CHeldModel(_pModel)));
}

} // namespace NServerTest
