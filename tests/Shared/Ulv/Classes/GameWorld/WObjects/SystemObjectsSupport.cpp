#include "SystemObjectsSupport.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "WTriMesh.h"

namespace NSysTest
{
namespace
{
// A scene graph that accepts every link and reports no nodes, for code that needs an instance but
// not its results.
class CSceneGraphInstance : public CXR_SceneGraphInstance
{
public:
	void SceneGraph_Create(int) override {}
	void SceneGraph_LinkElement(uint16, const CBox3Dfp32&, int) override {}
	void SceneGraph_LinkInfiniteElement(uint16, int) override {}
	int SceneGraph_UnlinkElement(uint16) override { return 0; }
	int SceneGraph_EnumerateElementNodes(int, uint16*, int) override { return 0; }
	int SceneGraph_EnumerateNodes(const CBox3Dfp32&, uint16*, int) override { return 0; }
	int SceneGraph_EnumeratePVS(const uint8*, uint16*, int, const uint16*, int) override { return 0; }
	int SceneGraph_EnumerateView(int, uint16*, int, const uint16*, int) override { return 0; }
};
} // namespace

CTextureContextScope::CTextureContextScope() : m_spTC(new CTextureContext)
{
	m_spTC->Create(64, 0);
	// The manager gets a counted pointer to the same object that m_spTC holds.
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
}

CVBContextScope::CVBContextScope() : m_spVBC(new CXR_VBContext)
{
	m_spVBC->Create(256);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spVBC.Get()), "SYSTEM.VBCONTEXT");
}

TPtr<CXR_SceneGraphInstance> CWorldModel::SceneGraph_CreateInstance() { return new CSceneGraphInstance; }

CSkeletalModel::CSkeletalModel() : m_spSkeleton(new CXR_Skeleton) { m_spSkeleton->m_lNodes.SetLen(3); }

bool CSysRc_Model::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	CWResource::Create(_pWData, _pName, _pMapData, _iClass);
	const std::string Name = _pName;
	// The tests run in this order and heed case, so the first match wins: "PlainMesh" gives a
	// mesh, and "SkelMissing" gives no resource at all.
	if (Name.find("Missing") != std::string::npos)
		return false;
	if (Name.find("Mesh") != std::string::npos)
	{
		// Made through the class registry by name, so the mesh class has to be registered;
		// otherwise the cast yields null and the resource fails.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_TriangleMesh");
		CXR_Model_TriangleMesh* pMesh = dynamic_cast<CXR_Model_TriangleMesh*>(spObj.Get());
		if (!pMesh)
			return false;
		// No geometry is loaded, so the bounds are set by hand: 80 by 80 units wide and 64 high,
		// standing on z = 0.
		pMesh->m_BoundBox = CBox3Dfp32(CVec3Dfp32(-40.0f, -40.0f, 0.0f), CVec3Dfp32(40.0f, 40.0f, 64.0f));
		m_spModel = pMesh;
	}
	else if (Name.find("Plain") != std::string::npos)
		m_spModel = new NWorldTest::CPlainModel;
	else if (Name.find("Skel") != std::string::npos)
		m_spModel = new CSkeletalModel;
	else
		m_spModel = new CBoxModel;
	return true;
}

bool CSysRc_WorldModel::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	CWResource::Create(_pWData, _pName, _pMapData, _iClass);
	if (std::string(_pName).find("Missing") != std::string::npos)
		return false;
	// The resource itself succeeds but m_spModel stays empty, which lets a test tell a resource
	// without a model from a missing one.
	if (std::string(_pName).find("NoModel") != std::string::npos)
		return true;
	if (std::string(_pName).find("Plain") != std::string::npos)
		m_spModel = new NWorldTest::CPlainModel;
	else
		m_spModel = new CWorldModel;
	return true;
}

CReferenceCount* CSysRc_Model::MRTC_CreateObject() { return new CSysRc_Model; }
CReferenceCount* CSysRc_WorldModel::MRTC_CreateObject() { return new CSysRc_WorldModel; }
constinit MRTC_RuntimeClass CSysRc_Model::m_RuntimeClass("CSysRc_Model", int32(sizeof(CSysRc_Model)), 0,
	&CSysRc_Model::MRTC_CreateObject, &CWResource::m_RuntimeClass);
constinit MRTC_RuntimeClass CSysRc_WorldModel::m_RuntimeClass("CSysRc_WorldModel", int32(sizeof(CSysRc_WorldModel)), 0,
	&CSysRc_WorldModel::MRTC_CreateObject, &CWResource::m_RuntimeClass);

namespace
{
// Engine class names mapped to the two test factories: the XW names create world models, the
// others go to CSysRc_Model. The size given is that of the class the factory really makes.
constinit MRTC_RuntimeClass g_lSysRecords[] = {
	MRTC_RuntimeClass("CWRes_Model_XMD", int32(sizeof(CSysRc_Model)), 0, &CSysRc_Model::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Model_Custom", int32(sizeof(CSysRc_Model)), 0, &CSysRc_Model::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Model_Custom_File", int32(sizeof(CSysRc_Model)), 0, &CSysRc_Model::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Model_XW", int32(sizeof(CSysRc_WorldModel)), 0, &CSysRc_WorldModel::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Model_XW2", int32(sizeof(CSysRc_WorldModel)), 0, &CSysRc_WorldModel::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
};
} // namespace

CSysResourcesScope::CSysResourcesScope()
{
	for (MRTC_RuntimeClass& Rec : g_lSysRecords)
	{
		// These records are static and are inserted again by every scope, so links from the
		// previous container must not survive.
		Rec.m_pLeft = nullptr;
		Rec.m_pRight = nullptr;
		m_Container.Insert(&Rec);
	}
	MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_Container);
}

CSysResourcesScope::~CSysResourcesScope()
{
	// The container is a member and dies with this scope, so the registry has to drop it first.
	MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_Container);
}

void CSystemWorld::SetUp()
{
	NServerTest::ServerWorld::SetUp();
	// The base SetUp comes first because it leaves the registry and world data that this server is
	// created on.
	m_spSys = new CSysServer;
	m_spSys->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
	m_spSys->GetMapData()->SetWorld("Maps\\Level01.xmp");
	m_spSys->World_InitObjects(64);
	// From here on the base fixture's server pointer refers to this server too, so helpers of both
	// levels work on the same world.
	m_spServer = m_spSys.Get();
	// Refused placements must not hide behind a world the fixture does not have.
	S()->Registry_GetGame()->SetKeyi("XR_MODE", 0);
}

void CSystemWorld::TearDown()
{
	m_lspSent.clear();
	// The client was created on the server's map data, so it is released before the server.
	m_spClient = nullptr;
	m_spSys = nullptr;
	NServerTest::ServerWorld::TearDown();
}

int CSystemWorld::Spawn(const char* _pClass, const CKeyList& _lKeys)
{
	spCRegistry spKeys = new CRegistry_Dynamic;
	spKeys->AddKey("CLASSNAME", _pClass);
	for (const auto& Key : _lKeys)
		spKeys->AddKey(Key.first.c_str(), Key.second.c_str());
	return S()->Object_Create_2(spKeys);
}

CSysClient* CSystemWorld::C()
{
	// Made at the first call and kept until TearDown. Its object table is sized by the server's
	// object count at that moment, and it takes the server's tick only once; SetTick brings both
	// to the same tick later.
	if (!m_spClient)
	{
		m_spClient = new CSysClient;
		m_spClient->Create(CWorld_Client::MODE_PRIMARY, m_spReg, nullptr, S()->GetMapData(), nullptr, 0);
		m_spClient->World_InitClientExecuteObjects();
		m_spClient->World_Init(S()->Object_GetNumObjects(), 0, CStr());
		m_spClient->m_GameTick = S()->GetGameTick();
	}
	return m_spClient;
}

void CSystemWorld::SetTick(int _Tick)
{
	S()->m_GameTick = _Tick;
	// Creates the client if there is none yet.
	C()->m_GameTick = _Tick;
}

// Brings the client copy of one object up to date through its update record and returns it. Null
// comes back when the object does not exist, is flagged NOUPDATE, or has no class record. The
// pointer belongs to the client's table, so a later call that replaces the copy can invalidate it.
CWObject_Client* CSystemWorld::Copy(int _iObj)
{
	CWObject* pObj = S()->Object_Get(_iObj);
	if (!pObj || (pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOUPDATE))
		return nullptr;
	CSysClient* pClient = C();
	// The state the update is built against, kept per object and blank at the first call.
	TPtr<CWObject_CoreData>& spSent = m_lspSent[_iObj];
	if (!spSent)
		spSent = new CWObject_CoreData;
	spCWObject_Client& spCopy = pClient->m_lspObjects[size_t(_iObj)];
	// A differing class means the index now holds another kind of object, so the old copy is
	// replaced instead of updated.
	const bool bNew = !spCopy || spCopy->m_iClass != pObj->m_iClass;
	if (bNew)
	{
		spCopy = new CWObject_Client;
		spCopy->m_iObject = _iObj;
	}
	uint8 Record[CWO_CLIENTUPDATE_MAXSIZE];
	const uint32 Entry[2] = {0, 0xFFFF};
	const int n = pObj->OnCreateClientUpdate(0, Entry, spSent, Record, CWO_CLIENTUPDATE_MAXSIZE, 0);
	if (n > 0)
	{
		// Zero means the record names no class; the copy then keeps the class record it already
		// has.
		if (const int iClass = CWObject_Client::GetUpdatedClass(Record, n))
		{
			spCopy->m_iClass = int16(iClass);
			spCopy->m_pRTC = S()->GetMapData()->GetResource_Class(iClass);
		}
		if (!spCopy->m_pRTC)
			return nullptr;
		// As the client's unpacking of a frame does: the record, then the copy linked.
		if (spCopy->m_pRTC->m_pfnOnClientUpdate(spCopy, pClient, Record, n) > 0)
		{
			pClient->ClientObject_Link(_iObj);
			// A new copy has no earlier position, so it starts from the one it was just linked at.
			if (bNew)
				spCopy->m_LastPos = spCopy->m_LinkedPos;
		}
	}
	return spCopy;
}

std::vector<NTestSupport::CTestEngine::CModelCall>& CSystemWorld::Render(CWObject_Client* _pCopy)
{
	// The list is emptied for each call, so it holds the models of this copy alone, or none for a
	// null copy. The reference points into m_Engine, and the next Render overwrites what it shows.
	m_Engine.m_lModels.clear();
	if (_pCopy && _pCopy->m_pRTC)
		_pCopy->m_pRTC->m_pfnOnClientRender(_pCopy, C(), &m_Engine);
	return m_Engine.m_lModels;
}
} // namespace NSysTest
