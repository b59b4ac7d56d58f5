// The registration manifest, checked against the program's class table (ClassTable.txt
// beside this file, one class per line). Every class of the table that the program
// has is registered under the table's name, parent, factory presence and flag word,
// found by name in any letter case, with a parent chain reaching CObj; abstract
// classes create null and every other class creates a marked object of its own class.
// A class of the table that is not built yet is listed as pending; a registered class
// that the table does not hold is an error unless it is one of the program's own
// classes below.
#include "MRTC_ObjectManager.h"
#include "Mrtc.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "Shared/Ulv/MSystem/Sound/WaveSupport.h"
#include "TestSystem.h"
#include "WClass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct CTableRow
{
	std::string m_Name;
	std::string m_Parent; // empty only for CObj
	bool m_bCreatable;
	uint32 m_Flags;
	int m_Line;
};

// Classes of this program's own, which the class table of the engine does not hold:
// the window layer that stands in for the Win32 windows, dialogs and controls.
const char* const g_lOwnClasses[] = {
	"CWin32_Window",
	"CWin32_Dialog",
	"CWin32_ListBoxLog",
	"CWin32_ProgressBar",
	"CWin32_LogWindow",
	"CLogFileWindow",
	"CZdkDlg", // the compiler's main dialog, on the window layer
	"CXR_Anim_Compressed", // the compressed animation set, created by name when a set is read
	"CDisplayContextGL", // the "OpenGL" entry of the display-context list, headless
	"CWO_AttachGameServices_Impl", // the game's damage and item calls of the engine's movers, made by name
};

// Reads the table; a malformed line fails the test that asked, naming the line.
std::vector<CTableRow> ReadTable(std::string& _Error)
{
	std::vector<CTableRow> lRows;
	std::ifstream File(ZDK_CLASS_TABLE);
	if (!File)
	{
		_Error = std::string("cannot open ") + ZDK_CLASS_TABLE;
		return lRows;
	}
	std::string Line;
	for (int iLine = 1; std::getline(File, Line); iLine++)
	{
		if (Line.empty() || Line[0] == '#')
			continue;
		std::istringstream Fields(Line);
		CTableRow Row;
		std::string Kind, Flags, Extra;
		if (!(Fields >> Row.m_Name >> Row.m_Parent >> Kind >> Flags) || (Fields >> Extra) ||
			(Kind != "creatable" && Kind != "abstract"))
		{
			_Error = "ClassTable.txt line " + std::to_string(iLine) + " is not 'name parent creatable|abstract flags': " + Line;
			return {};
		}
		if (Row.m_Parent == "-")
			Row.m_Parent.clear();
		Row.m_bCreatable = Kind == "creatable";
		Row.m_Flags = uint32(std::stoul(Flags, nullptr, 0));
		Row.m_Line = iLine;
		lRows.push_back(Row);
	}
	return lRows;
}

const std::vector<CTableRow>& Table()
{
	static std::string s_Error;
	static std::vector<CTableRow> s_lRows = ReadTable(s_Error);
	EXPECT_TRUE(s_Error.empty()) << s_Error;
	return s_lRows;
}

MRTC_CClassRegistry* Registry()
{
	return MRTC_GetObjectManager()->GetClassRegistry();
}

std::set<std::string> RegisteredNames()
{
	std::set<std::string> Registered;
	MRTC_GetModuleClassContainer()->ForEach(
		[](MRTC_RuntimeClass* _pRec, void* _pSet) { ((std::set<std::string>*)_pSet)->insert(_pRec->m_ClassName); },
		&Registered);
	return Registered;
}

// The rows whose class this program has.
std::vector<const CTableRow*> BuiltRows()
{
	std::set<std::string> Registered = RegisteredNames();
	std::vector<const CTableRow*> l;
	for (const CTableRow& Row : Table())
		if (Registered.count(Row.m_Name))
			l.push_back(&Row);
	return l;
}

// Whether the record's parent chain reaches the world-object root "CWObject".
bool IsWorldObjectClass(const MRTC_RuntimeClass* _pRec)
{
	for (const MRTC_RuntimeClass* p = _pRec; p; p = p->m_pParent)
		if (std::string(p->m_ClassName) == "CWObject")
			return true;
	return false;
}

std::string ChangeCase(const std::string& _Name, bool _bUpper)
{
	std::string s(_Name);
	for (char& c : s)
		c = char(_bUpper ? toupper((unsigned char)c) : tolower((unsigned char)c));
	return s;
}
} // namespace

TEST(Manifest, TableHoldsTheEngineRegistrations)
{
	// The totals of the engine's registrations: 433 classes, 421 with a factory, 12
	// abstract, no name twice in any letter case, every parent itself a class of the
	// table and only CObj without one.
	const std::vector<CTableRow>& lRows = Table();
	ASSERT_EQ(lRows.size(), 433u);
	std::set<std::string> Names;
	int nCreatable = 0;
	for (const CTableRow& Row : lRows)
	{
		EXPECT_TRUE(Names.insert(ChangeCase(Row.m_Name, false)).second) << Row.m_Name << " twice";
		nCreatable += Row.m_bCreatable ? 1 : 0;
	}
	EXPECT_EQ(nCreatable, 421);
	for (const CTableRow& Row : lRows)
	{
		if (Row.m_Parent.empty())
			EXPECT_EQ(Row.m_Name, "CObj");
		else
			EXPECT_TRUE(Names.count(ChangeCase(Row.m_Parent, false))) << Row.m_Name << ": parent " << Row.m_Parent;
	}
}

TEST(Manifest, RegisteredClassesAreTheTablesOrTheProgramsOwn)
{
	std::set<std::string> Registered = RegisteredNames();
	std::set<std::string> InTable;
	for (const CTableRow& Row : Table())
		InTable.insert(Row.m_Name);
	std::set<std::string> Own(std::begin(g_lOwnClasses), std::end(g_lOwnClasses));
	for (const std::string& Name : Registered)
		EXPECT_TRUE(InTable.count(Name) || Own.count(Name))
			<< Name << " is registered but is not in ClassTable.txt nor one of the program's own classes";
	for (const std::string& Name : Own)
	{
		EXPECT_TRUE(Registered.count(Name)) << Name << " is listed as the program's own class but is not registered";
		EXPECT_FALSE(InTable.count(Name)) << Name << " is in the table: take it off the list of own classes";
	}
	// Rows whose class is not built yet: one line each, not a failure.
	int nPending = 0;
	for (const CTableRow& Row : Table())
		if (!Registered.count(Row.m_Name))
		{
			printf("pending: %s (%s), not built yet\n", Row.m_Name.c_str(), Row.m_Parent.c_str());
			nPending++;
		}
	printf("%d of %d classes of the table are built, %d pending\n", int(Table().size()) - nPending, int(Table().size()),
		nPending);
}

TEST(Manifest, EveryBuiltClassIsFoundInAnyCaseWithItsArguments)
{
	for (const CTableRow* pRow : BuiltRows())
	{
		const CTableRow& Row = *pRow;
		MRTC_RuntimeClass* pRec = Registry()->GetRuntimeClass(Row.m_Name.c_str());
		ASSERT_NE(pRec, nullptr) << Row.m_Name;
		EXPECT_EQ(Row.m_Name, pRec->m_ClassName);
		EXPECT_EQ(Registry()->GetRuntimeClass(ChangeCase(Row.m_Name, true).c_str()), pRec) << Row.m_Name;
		EXPECT_EQ(Registry()->GetRuntimeClass(ChangeCase(Row.m_Name, false).c_str()), pRec) << Row.m_Name;
		EXPECT_EQ(pRec->m_Flags, Row.m_Flags) << Row.m_Name;
		EXPECT_EQ(pRec->m_pfnCreateObject != nullptr, Row.m_bCreatable) << Row.m_Name;
		if (!Row.m_Parent.empty())
		{
			ASSERT_NE(pRec->m_pParent, nullptr) << Row.m_Name;
			EXPECT_EQ(Row.m_Parent, pRec->m_pParent->m_ClassName) << Row.m_Name;
		}
		else
			EXPECT_EQ(pRec->m_pParent, nullptr) << Row.m_Name;
	}
}

TEST(Manifest, ParentChainsReachCObj)
{
	MRTC_RuntimeClass* pCObj = &CObj::m_RuntimeClass;
	for (const std::string& Name : RegisteredNames())
	{
		MRTC_RuntimeClass* pRec = Registry()->GetRuntimeClass(Name.c_str());
		ASSERT_NE(pRec, nullptr) << Name;
		std::set<MRTC_RuntimeClass*> Seen;
		while (pRec && pRec != pCObj)
		{
			ASSERT_TRUE(Seen.insert(pRec).second) << Name << ": parent chain loops";
			pRec = pRec->m_pParent;
		}
		EXPECT_EQ(pRec, pCObj) << Name;
	}
}

// The texture context the system layer creates at start-up, which texture containers
// register with when they are constructed.
class CTextureContextScope
{
public:
	TPtr<CReferenceCount> m_spTC;
	CTextureContextScope() : m_spTC(new CTextureContext)
	{
		((CTextureContext*)m_spTC.Get())->Create(12288, 0);
		MRTC_GetObjectManager()->RegisterObject(m_spTC, "SYSTEM.TEXTURECONTEXT");
	}
	~CTextureContextScope() { MRTC_GetObjectManager()->UnregisterObject(m_spTC, "SYSTEM.TEXTURECONTEXT"); }
};

// The vertex-buffer context, which vertex-buffer containers (mesh models) register
// with when they are constructed.
class CVBContextScope
{
public:
	TPtr<CXR_VBContext> m_spVBC;
	CVBContextScope() : m_spVBC(new CXR_VBContext)
	{
		m_spVBC->Create(256);
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spVBC.Get()), "SYSTEM.VBCONTEXT");
	}
	~CVBContextScope() { MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spVBC.Get()), "SYSTEM.VBCONTEXT"); }
};

TEST(Manifest, CreationMatchesTheFactory)
{
	CTextureContextScope TextureContext;
	CVBContextScope VBContext;
	// The sound context is made over a wave context and a system object.
	NTestSupport::CSystemScope System;
	NWaveTest::CWaveContextScope WaveContext;
	for (const CTableRow* pRow : BuiltRows())
	{
		const CTableRow& Row = *pRow;
		MRTC_RuntimeClass* pRec = Registry()->GetRuntimeClass(Row.m_Name.c_str());
		ASSERT_NE(pRec, nullptr) << Row.m_Name;
		int Before = pRec->m_nDynamicInstances;
		CReferenceCount* pObj = MRTC_GetObjectManager()->CreateObject(Row.m_Name.c_str());
		if (!Row.m_bCreatable)
		{
			EXPECT_EQ(pObj, nullptr) << Row.m_Name;
			continue;
		}
		ASSERT_NE(pObj, nullptr) << Row.m_Name;
		TPtr<CReferenceCount> spObj = pObj;
		// World-object factories neither mark nor count what they make.
		const bool bWObject = IsWorldObjectClass(pRec);
		EXPECT_EQ(pObj->MRTC_IsDynamic(), !bWObject) << Row.m_Name;
		EXPECT_EQ(pObj->MRTC_GetRuntimeClass(), pRec) << Row.m_Name;
		EXPECT_EQ(Row.m_Name, pObj->MRTC_ClassName());
		EXPECT_EQ(pRec->m_nDynamicInstances, Before + (bWObject ? 0 : 1)) << Row.m_Name;
		spObj = nullptr;
		EXPECT_EQ(pRec->m_nDynamicInstances, Before) << Row.m_Name;
	}
}

TEST(Manifest, WorldObjectClassesCarryTheirHandlers)
{
	// Every built class below CWObject has a world-object record: flag word 0x100,
	// sixteen handlers, and CWObject's own eleventh handler.
	int nWObjects = 0;
	for (const CTableRow* pRow : BuiltRows())
	{
		MRTC_RuntimeClass* pRec = Registry()->GetRuntimeClass(pRow->m_Name.c_str());
		if (!IsWorldObjectClass(pRec))
			continue;
		nWObjects++;
		MRTC_RuntimeClass_WObject* pWRec = MRTC_RuntimeClass_WObject::FromRuntimeClass(pRec);
		ASSERT_NE(pWRec, nullptr) << pRow->m_Name;
		EXPECT_EQ(pWRec->m_Flags, 0x100u) << pRow->m_Name;
		EXPECT_EQ(pWRec->m_pfnOnClientPrecache, &CWObject::OnClientPrecache) << pRow->m_Name;
		const void* lpHandlers[] = {(const void*)pWRec->m_pfnOnIncludeClass, (const void*)pWRec->m_pfnOnIncludeTemplate,
			(const void*)pWRec->m_pfnOnClientCreate, (const void*)pWRec->m_pfnOnClientExecute,
			(const void*)pWRec->m_pfnOnClientRefresh, (const void*)pWRec->m_pfnOnClientPredict,
			(const void*)pWRec->m_pfnOnClientRender, (const void*)pWRec->m_pfnOnClientMessage,
			(const void*)pWRec->m_pfnOnClientNetMsg, (const void*)pWRec->m_pfnOnClientUpdate,
			(const void*)pWRec->m_pfnOnClientPrecacheClass, (const void*)pWRec->m_pfnOnClientLoad,
			(const void*)pWRec->m_pfnOnClientSave, (const void*)pWRec->m_pfnOnIntersectLine,
			(const void*)pWRec->m_pfnOnPhysicsEvent};
		for (const void* p : lpHandlers)
			EXPECT_NE(p, nullptr) << pRow->m_Name;
	}
	EXPECT_GE(nWObjects, 1);
}
