/*
 * Test doubles and a fixture for world object tests: a server, world data and map data built over
 * a temporary directory, with resource classes that load nothing from disk. While a
 * CTestResourcesScope lives, the class registry also holds records that carry resource class names
 * but create the test resources, whose Create decides from the resource name alone. The render
 * test class logs its include calls in a static list, which the fixture empties before each test.
 */
#include "WObjTestSupport.h"

#include "MFile_DiskUtil.h"
#include "MRTC_ObjectManager.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestThing, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestRender, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestRenderChild, CWObject_TestRender);

std::vector<std::string> CWObject_TestRender::ms_lIncludes;

void CWObject_TestRender::OnClientRender(CWObject_Client*, CWorld_Client*, CXR_Engine*) {}

void CWObject_TestRender::OnIncludeClass(CMapData*, CWorld_Server*) { ms_lIncludes.push_back("class"); }

// Logs the template's CLASSNAME value, so a registry with CLASSNAME "Foo" adds "template Foo",
// while a class include adds plain "class". Both go into one list, which therefore also shows the
// order of the calls.
void CWObject_TestRender::OnIncludeTemplate(CRegistry* _pReg, CMapData*, CWorld_Server*)
{
	ms_lIncludes.push_back(std::string("template ") + _pReg->GetValue("CLASSNAME").Str());
}

namespace NWorldTest
{
int CTestInstance::ms_nCreated = 0;

// The first matching substring decides, so a name with both "Missing" and "Solid" fails, and it
// does so before a model is made. The digits after "Liquid" are read as hexadecimal up to the
// first other character: "Liquid1F" passes 31 to the model. With no digit there std::stoul throws.
// A name with none of the words gets the CTestPhysModel.
bool CTestRc_Model::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	CWResource::Create(_pWData, _pName, _pMapData, _iClass);
	const std::string Name = _pName;
	if (Name.find("Missing") != std::string::npos)
		return false;
	if (Name.find("Plain") != std::string::npos)
		m_spModel = new CPlainModel;
	else if (Name.find("Solid") != std::string::npos)
		m_spModel = new CTestSolidModel;
	else if (Name.find("Liquid") != std::string::npos)
		m_spModel = new CTestLiquidModel(int(std::stoul(Name.substr(Name.find("Liquid") + 6), nullptr, 16)));
	else
		m_spModel = new CTestPhysModel;
	return true;
}

bool CTestRc_Any::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	CWResource::Create(_pWData, _pName, _pMapData, _iClass);
	return std::string(_pName).find("Missing") == std::string::npos;
}

CReferenceCount* CTestRc_Model::MRTC_CreateObject() { return new CTestRc_Model; }
CReferenceCount* CTestRc_Any::MRTC_CreateObject() { return new CTestRc_Any; }

namespace
{
// Several names share one factory, so the three model names all create a CTestRc_Model and the
// sound, wave and animation names a CTestRc_Any. The last record has a null factory: it gives the
// name an entry but no way to create an object.
constinit MRTC_RuntimeClass g_lTestRecords[] = {
	MRTC_RuntimeClass("CWRes_Model_XMD", int32(sizeof(CTestRc_Model)), 0, &CTestRc_Model::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Model_Custom", int32(sizeof(CTestRc_Model)), 0, &CTestRc_Model::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Model_XW", int32(sizeof(CTestRc_Model)), 0, &CTestRc_Model::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Sound", int32(sizeof(CTestRc_Any)), 0, &CTestRc_Any::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Wave", int32(sizeof(CTestRc_Any)), 0, &CTestRc_Any::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CWRes_Anim", int32(sizeof(CTestRc_Any)), 0, &CTestRc_Any::MRTC_CreateObject,
		&CWResource::m_RuntimeClass),
	MRTC_RuntimeClass("CXR_Model_Sky", 4, 0, nullptr, &CReferenceCount::m_RuntimeClass),
};
} // namespace

constinit MRTC_RuntimeClass CTestRc_Model::m_RuntimeClass("CTestRc_Model", int32(sizeof(CTestRc_Model)), 0,
	&CTestRc_Model::MRTC_CreateObject, &CWResource::m_RuntimeClass);
constinit MRTC_RuntimeClass CTestRc_Any::m_RuntimeClass("CTestRc_Any", int32(sizeof(CTestRc_Any)), 0,
	&CTestRc_Any::MRTC_CreateObject, &CWResource::m_RuntimeClass);

CTestResourcesScope::CTestResourcesScope()
{
	for (MRTC_RuntimeClass& Rec : g_lTestRecords)
	{
		// The records are static and outlast the scope, so links left from an earlier container
		// are cleared before they are inserted into this one.
		Rec.m_pLeft = nullptr;
		Rec.m_pRight = nullptr;
		m_Container.Insert(&Rec);
	}
	MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_Container);
}

CTestResourcesScope::~CTestResourcesScope()
{
	// The registry was handed the address of a member, so the container has to come out before
	// that member is destroyed.
	MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_Container);
}

spCRegistry Keys(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	for (const auto& Key : _lKeys)
		spReg->AddKey(Key.first, Key.second);
	return spReg;
}

void WObjWorld::SetUp()
{
	CDiskUtil::RemoveCorrupt(3);
	// Both statics outlive a fixture; without the reset, a test would see what earlier ones had
	// recorded.
	CWObject_TestRender::ms_lIncludes.clear();
	CTestInstance::ms_nCreated = 0;
	m_Data = m_Temp.m_Path + "/data/";
	const std::string Exe = m_Temp.m_Path + "/exe/";
	fs::create_directories(m_Data);
	fs::create_directories(Exe);
	m_System.m_pSystem->m_ExePath = Exe.c_str();
	m_spReg = new CRegistry_Dynamic;
	m_spReg->AddKey("WORLDPATH", m_Data.c_str());
	m_spWData = new CWorldDataCore;
	m_spWData->Create(m_spReg, 0);
	m_spServer = new CTestWorldServer;
	m_spMapData = new CMapData;
	// The server pointer and the world data are in place before SetWorld names the map; the server
	// gets the map data last, once it is set up.
	m_spMapData->m_pWServer = m_spServer;
	m_spMapData->Create(spCWorldData(m_spWData.Get()));
	m_spMapData->SetWorld("Maps\\Level01.xmp");
	m_spServer->m_spMapData = m_spMapData;
}

void WObjWorld::TearDown()
{
	// Objects are dropped first, while the fixture still holds the server, map data and world data
	// they were created with.
	m_spServer->m_lspObjects.clear();
	m_spServer->m_spMapData = nullptr;
	m_spServer = nullptr;
	m_spMapData = nullptr;
	m_spWData = nullptr;
	CDiskUtil::RemoveCorrupt(3);
}

int WObjWorld::ConsoleCount(const std::string& _Prefix) const
{
	int n = 0;
	// Lines shorter than the prefix don't match, and an empty prefix counts every line.
	for (const std::string& s : m_Con.m_lLines)
		if (s.compare(0, _Prefix.size(), _Prefix) == 0)
			n++;
	return n;
}

bool WObjWorld::ConsoleHas(const std::string& _Line) const
{
	for (const std::string& s : m_Con.m_lLines)
		if (s == _Line)
			return true;
	return false;
}

// Object_Create's result is passed straight to Object_Get. The returned plain pointer holds no
// reference, so it should not be kept past TearDown.
CWObject* WObjWorld::NewObject(const char* _pClass)
{
	CMat4Dfp32 Unit;
	Unit.Unit();
	return m_spServer->Object_Get(m_spServer->Object_Create(_pClass, Unit, 0, 0, 0));
}
} // namespace NWorldTest
