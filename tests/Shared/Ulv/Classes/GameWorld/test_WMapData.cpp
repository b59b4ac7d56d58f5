// The per-map resource mapping (names, the closed state, the hash, entries by index,
// object creation, the dump and the demo entries) and the class, template and
// registry resources behind it.
#include "WObjTestSupport.h"

#include "MDataFile.h"
#include "WrittenBytes.h"

#include <cstring>

using namespace NWorldTest;
using NTestSupport::CByteBuilder;
using NTestSupport::MessageOf;

namespace
{
// The literal ends after \xA7 because the c and f of "cf00" are hex digits and would otherwise be
// read as part of the escape.
const std::string g_NotFound = "\xA7"
							   "cf00ERROR: (CMapData::GetResourceIndex) Non-existing resource requested: ";

class MapData : public WObjWorld
{
public:
	// Index order is kept and empty entries come out as "", so a name's position in the result is
	// its map index.
	std::vector<std::string> Names()
	{
		std::vector<std::string> l;
		for (int i = 0; i < m_spMapData->GetNumResources(); i++)
			l.push_back(m_spMapData->GetResourceName(i).Str());
		return l;
	}
	// The templates of the game registry: Lamp (a TestRender with two parts), Broken
	// (a TestRender whose second part names no class) and Lonely (no parts).
	void AddTemplates()
	{
		// Call this before a template is requested: a template resource is evaluated when its
		// entry is made, and one requested earlier stays without objects.
		CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\TEMPLATES");
		pTemplates->AddKey("LAMP", "");
		CRegistry* pLamp = pTemplates->FindChild("LAMP");
		pLamp->AddKey("CLASSNAME", "TestRender");
		// The lamp's own placement also applies to its parts. With ANGLE 90 the offset (1, 0, 0)
		// of PART1 turns into (0, 1, 0), and the origin lifts it to (0, 1, 10).
		pLamp->AddKey("ORIGIN", "0 0 10");
		pLamp->AddKey("ANGLE", "90");
		pLamp->AddKey("PART1", "");
		pLamp->FindChild("PART1")->AddKey("CLASSNAME", "TestThing");
		pLamp->FindChild("PART1")->AddKey("ORIGIN", "1 0 0");
		pLamp->AddKey("PART2", "");
		pLamp->FindChild("PART2")->AddKey("CLASSNAME", "TestRenderChild");
		pLamp->FindChild("PART2")->AddKey("ORIGIN", "0 2 0");
		pTemplates->AddKey("BROKEN", "");
		CRegistry* pBroken = pTemplates->FindChild("BROKEN");
		pBroken->AddKey("CLASSNAME", "TestRender");
		// PART1 is valid on purpose, so that its include record shows how far the loop came before
		// PART2 stopped it.
		pBroken->AddKey("PART1", "");
		pBroken->FindChild("PART1")->AddKey("CLASSNAME", "TestRender");
		pBroken->AddKey("PART2", "");
		pBroken->FindChild("PART2")->AddKey("CLASSNAME", "NoSuchThing");
	}
};
} // namespace

TEST_F(MapData, RequestsByName)
{
	// Entry 0 is present from the start, with no name and no class. That leaves index 0 free to
	// mean "no resource" in the requests below.
	EXPECT_EQ(m_spMapData->GetNumResources(), 1);
	EXPECT_EQ(m_spMapData->GetResourceName(0), CStr(""));
	EXPECT_EQ(m_spMapData->GetResourceClass(0), -1);
	// An index past the end answers -1, the same as an entry without a class.
	EXPECT_EQ(m_spMapData->GetResourceClass(5), -1);
	EXPECT_EQ(m_spMapData->GetWorld(), CStr("Level01.XW"));

	// This request is given no class, so the class checked below comes from the "XMD:" prefix of
	// the name.
	const int iBox = m_spMapData->GetResourceIndex_2("XMD:Box");
	EXPECT_EQ(iBox, 1);
	EXPECT_EQ(m_spMapData->GetResourceIndex_2("XMD:Box"), iBox);
	// Lookup ignores case, so this finds the existing entry and the count stays at 2.
	EXPECT_EQ(m_spMapData->GetResourceIndex("xmd:box", WRESOURCE_CLASS_XMD), iBox);
	EXPECT_EQ(m_spMapData->GetNumResources(), 2);
	EXPECT_EQ(m_spMapData->GetResourceClass(iBox), WRESOURCE_CLASS_XMD);
	// The map index counts within this mapping, while the world index finds the resource in the
	// world data. Nonzero here means that a resource stands behind the entry.
	EXPECT_NE(m_spMapData->GetResourceWorldIndex(iBox), 0);
	// A resource that cannot be created answers 0 and leaves no entry, which is why this name is
	// absent from the list below.
	EXPECT_EQ(m_spMapData->GetResourceIndex_2("XMD:Missing"), 0);

	// The model request picks the prefix from the form of the name: a .xw file with a number
	// becomes BSP, "Sky:clouds" becomes CTM, and "Chair:surf=wood" stays a plain XMD.
	m_spMapData->GetResourceIndex_Model("Objects\\Door.xw:2");
	m_spMapData->GetResourceIndex_Model("Sky:clouds");
	m_spMapData->GetResourceIndex_Model("Chair:surf=wood");
	// $WORLD is replaced by the mapping's own world name, and a missing model number becomes 0, so
	// "$WORLD" is entered as "BSP:Level01.XW:0".
	m_spMapData->GetResourceIndex_BSPModel("$WORLD:3");
	m_spMapData->GetResourceIndex_BSPModel("$WORLD");
	m_spMapData->GetResourceIndex_BSPModel("Other.xw:1");
	// A leading $ selects the WAV prefix and stays in the name; other sound names get SND.
	m_spMapData->GetResourceIndex_Sound("$step");
	m_spMapData->GetResourceIndex_Sound("Bang");
	m_spMapData->GetResourceIndex_Anim("Walk");
	EXPECT_EQ(Names(), (std::vector<std::string>{"", "XMD:Box", "BSP:Objects\\Door.xw:2", "CTM:Sky:clouds",
						   "XMD:Chair:surf=wood", "BSP:Level01.XW:3", "BSP:Level01.XW:0", "BSP:Other.xw:1", "WAV:$step",
						   "SND:Bang", "ANM:Walk"}));

	// Cleared so that the count below covers the one call that follows.
	m_Log.Clear();
	m_spMapData->GetResourceIndex_CustomModel("Sky:rain");
	EXPECT_EQ(m_Log.Count("(CMapData::GetResourceIndex_CustomModel) This function is obsolete."), 1);
	// The obsolete call still does its work: the entry is added at the end, after the message.
	EXPECT_EQ(m_spMapData->GetResourceName(m_spMapData->GetNumResources() - 1), CStr("CTM:Sky:rain"));
}

TEST_F(MapData, AClosedMappingAnswersOnlyWhatItHolds)
{
	// Requested while the mapping is open; this is the one named entry it holds once closed.
	const int iBox = m_spMapData->GetResourceIndex_Model("Box");
	m_spMapData->SetFlags(CMapData::MAPDATA_CLOSED);
	EXPECT_EQ(m_spMapData->GetResourceIndex_Model("Box"), iBox);
	EXPECT_EQ(m_spMapData->GetResourceIndex_Model("Other"), 0);
	EXPECT_TRUE(ConsoleHas(g_NotFound + "XMD:Other"));
	// The request by full name is refused in the same way as the typed one, and both put the
	// prefixed name on the console.
	EXPECT_EQ(m_spMapData->GetResourceIndex_2("SND:Other"), 0);
	EXPECT_TRUE(ConsoleHas(g_NotFound + "SND:Other"));
	// A class request fails silently; its template fallback does not.
	EXPECT_EQ(m_spMapData->GetResourceIndex_Class("TestThing"), 0);
	EXPECT_EQ(ConsoleCount(g_NotFound + "CLS:"), 0);
	EXPECT_TRUE(ConsoleHas(g_NotFound + "TPL:TestThing"));
	// The empty entry and the box: refused requests add nothing.
	EXPECT_EQ(m_spMapData->GetNumResources(), 2);
}

TEST_F(MapData, AClassNameThatIsATemplateAnswersZeroAndIncludesTheTemplate)
{
	// Lamp evaluates to three objects, but the TestThing part leaves no record in ms_lIncludes, so
	// two pairs of records are expected below.
	AddTemplates();
	EXPECT_EQ(m_spMapData->GetResourceIndex_Class("Lamp"), 0);
	const std::vector<std::string> lNames = Names();
	EXPECT_NE(std::find(lNames.begin(), lNames.end(), "TPL:Lamp"), lNames.end());
	// The include step ran each template object's class handler, sub-objects first.
	EXPECT_EQ(CWObject_TestRender::ms_lIncludes,
		(std::vector<std::string>{"class", "template TestRenderChild", "class", "template TestRender"}));
	// A template name is no class, so no single object can be created from it; its objects are
	// fetched through GetTemplate.
	EXPECT_EQ(m_spMapData->CreateObject("Lamp"), nullptr);
	TThinArray<CMat4Dfp32>* plPositions = nullptr;
	// The positions come back through the second argument as a list parallel to the objects: entry
	// i of one belongs to entry i of the other.
	TThinArray<spCRegistry>* plObjects = m_spMapData->GetTemplate("Lamp", &plPositions);
	ASSERT_NE(plObjects, nullptr);
	// Two parts and the lamp's own entity.
	ASSERT_EQ(plObjects->Len(), 3);
	ASSERT_EQ(plPositions->Len(), 3);
	// A name no template has is a template of no objects.
	ASSERT_NE(m_spMapData->GetTemplate("NoTemplate"), nullptr);
	EXPECT_EQ(m_spMapData->GetTemplate("NoTemplate")->Len(), 0);
}

TEST_F(MapData, ATemplateStopsAtItsFirstObjectWithoutAClass)
{
	AddTemplates();
	m_spMapData->GetResourceIndex_Template("Broken");
	// Sub-objects first: PART1 (a TestRender) is included, PART2 names no class and
	// ends the loop before the template's own entity.
	EXPECT_EQ(CWObject_TestRender::ms_lIncludes, (std::vector<std::string>{"class", "template TestRender"}));
}

TEST_F(MapData, TheHashGrowsAndStopsAtSixteenBits)
{
	std::vector<int> liRc;
	for (int i = 0; i < 600; i++)
		liRc.push_back(m_spMapData->GetResourceIndex_Model(CStr("M%d", i).Str()));
	// Index 0 is taken, so M0 got index 1 and M599 got 600.
	EXPECT_EQ(liRc.back(), 600);
	EXPECT_EQ(m_spMapData->m_spHash->GetNumIDs(), 1026); // re-created when index 512 came
	// Asking again in lower case checks names entered before and after the hash was re-created;
	// each must still lead to its first index.
	for (int i = 0; i < 600; i++)
		ASSERT_EQ(m_spMapData->GetResourceIndex_Model(CStr("m%d", i).Str()), liRc[size_t(i)]) << i;
	// 600 models and the empty entry, so the second round added nothing.
	EXPECT_EQ(m_spMapData->GetNumResources(), 601);

	// The last map index is 32767; the next request is refused.
	m_spMapData->m_lspResources.SetLen(32767);
	EXPECT_EQ(m_spMapData->GetResourceIndex_Model("Last"), 32767);
	// One ID for each index from 0 to 32767, the largest value a signed 16-bit index can hold.
	EXPECT_EQ(m_spMapData->m_spHash->GetNumIDs(), 32768);
	EXPECT_EQ(MessageOf([&] { m_spMapData->GetResourceIndex_Model("OneMore"); }), "Map data full.");
	// The refused request must leave the mapping usable, for the newest entry as well as for one
	// made before the hash grew.
	EXPECT_EQ(m_spMapData->GetResourceIndex_Model("Last"), 32767);
	EXPECT_EQ(m_spMapData->GetResourceIndex_Model("M5"), liRc[5]);
}

TEST_F(MapData, EntriesByIndex)
{
	// This makes the slots 0 to 7 without contents; SetResource then fills them in any order.
	m_spMapData->SetNumResources(8);
	EXPECT_EQ(m_spMapData->GetNumResources(), 8);
	EXPECT_TRUE(m_spMapData->SetResource(3, "XMD:Box", WRESOURCE_CLASS_XMD));
	EXPECT_TRUE(m_spMapData->SetResource(5, "SND:Bang", WRESOURCE_CLASS_SOUND));
	// An entry set by index is also entered in the hash, so a request by name finds it at 3 and
	// makes no second one.
	EXPECT_EQ(m_spMapData->GetResourceIndex_Model("Box"), 3);
	// With eight slots, 8 is one past the end; both it and -1 are refused.
	EXPECT_FALSE(m_spMapData->SetResource(8, "XMD:Box", WRESOURCE_CLASS_XMD));
	EXPECT_FALSE(m_spMapData->SetResource(-1, "XMD:Box", WRESOURCE_CLASS_XMD));

	// Slot 5 held a sound. The failed call does not keep it: the slot ends up empty, with class
	// -1.
	EXPECT_FALSE(m_spMapData->SetResource(5, "SND:Bang", -1));
	EXPECT_EQ(m_spMapData->GetResourceClass(5), -1);
	EXPECT_TRUE(ConsoleHas("(CMapData::SetResource) Failed creating resource 5, Name SND:Bang, Class -1"));
	// An empty name with class -1 describes an empty slot. It also returns false, but without a
	// console line, since saved mappings hold such entries as a matter of course.
	EXPECT_FALSE(m_spMapData->SetResource(0, "", -1));
	EXPECT_EQ(ConsoleCount("(CMapData::SetResource) Failed creating resource 0"), 0);
	EXPECT_FALSE(m_spMapData->SetResource(4, "XMD:Missing", WRESOURCE_CLASS_XMD));
	EXPECT_TRUE(ConsoleHas("(CMapData::SetResource) Failed creating resource 4, Name XMD:Missing, Class 3"));

	// Names that would leave the data folders are refused like a failed creation.
	for (const char* pName : {"XMD:..\\..\\etc\\passwd", "XMD:/etc/passwd", "XMD:\\x", "XMD:a/../../b", "BSP:..:2"})
	{
		// The folder steps decide, not the prefix: "a/../../b" goes down one folder and up two,
		// and "BSP:..:2" is refused although the class passed is XMD.
		EXPECT_FALSE(m_spMapData->SetResource(6, pName, WRESOURCE_CLASS_XMD)) << pName;
		EXPECT_TRUE(ConsoleHas(CStr("(CMapData::SetResource) Failed creating resource 6, Name %s, Class 3", pName).Str()));
	}
	// Dots that are only part of a longer name are no parent step, so "a..b" and "c." are
	// accepted.
	EXPECT_TRUE(m_spMapData->SetResource(6, "XMD:a..b\\c.", WRESOURCE_CLASS_XMD));
}

TEST_F(MapData, CreateObjectBindsTheClass)
{
	CWObject* pObj = m_spMapData->CreateObject("TestRenderChild");
	ASSERT_NE(pObj, nullptr);
	// CreateObject returns a plain pointer; the smart pointer takes hold of it so that the object
	// is released when the test ends.
	TPtr<CWObject> spObj = pObj;
	EXPECT_NE(dynamic_cast<CWObject_TestRenderChild*>(pObj), nullptr);
	EXPECT_EQ(pObj->m_pRTC, &CWObject_TestRenderChild::m_RuntimeClass);
	// m_iClass is a map index, so it is resolved through the mapping and not through the world
	// data.
	EXPECT_EQ(m_spMapData->GetResourceName(pObj->m_iClass), CStr("CLS:TestRenderChild"));
	EXPECT_EQ(m_spMapData->GetResource_Class(pObj->m_iClass), &CWObject_TestRenderChild::m_RuntimeClass);
	// A name that is neither a class nor a template gives null.
	EXPECT_EQ(m_spMapData->CreateObject("NoSuchClass"), nullptr);

	// Class resources bind in any case; the statistics block starts cleared.
	const int iThing = m_spMapData->GetResourceIndex_Class("testthing");
	EXPECT_EQ(m_spMapData->GetResource_Class(iThing), &CWObject_TestThing::m_RuntimeClass);
	// The block is handled as raw bytes; touching byte 31 means that it has to be at least 32
	// bytes long.
	uint8* pStats = (uint8*)m_spMapData->GetResource_ClassStatistics(iThing);
	ASSERT_NE(pStats, nullptr);
	EXPECT_EQ(pStats[31], 0);
	pStats[31] = 9;
	// The reset clears the block in place: the pointer fetched earlier is used again and reads 0.
	m_spWData->ResetClassResources();
	EXPECT_EQ(pStats[31], 0);
	// The typed getters answer null when the entry has no resource, as index 0, or one of another
	// kind, as a class asked for as a registry.
	EXPECT_EQ(m_spMapData->GetResource_ClassStatistics(0), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_Registry(iThing), nullptr);
}

TEST_F(MapData, DumpLines)
{
	m_spMapData->GetResourceIndex_Model("Box");
	// A null resource added straight to the list gives an entry 2 with nothing behind it, which
	// the dump shows as a dash.
	m_spMapData->m_lspResources.Add(spCWResource());
	// The world index depends on what the fixture has loaded, so it is read here and not written
	// as a constant. The padding in the expected line suits numbers of one or two digits.
	const int iWRc = m_spMapData->GetResourceWorldIndex(1);
	m_Log.Clear();
	m_spMapData->Dump();
	const std::string Line(82, '-');
	EXPECT_EQ(m_Log.Lines(), (std::vector<std::string>{Line, " MAPDATA RESOURCE-MAPPING", Line, "    ,  -",
								 "   1, " + std::string(iWRc < 10 ? "   " : "  ") + std::to_string(iWRc) + ",    3, XMD:Box",
								 "   2,  -", Line}));
}

// ---------------------------------------------------------------------------------
// Demo entries
// ---------------------------------------------------------------------------------
namespace
{
std::vector<uint8> WriteDemo(CMapData* _pMapData)
{
	// The file writes into this list, so it is declared first and thereby outlives both the file
	// and the data file.
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.Create(spFile, 3);
	_pMapData->Write(&DFile);
	// Closing has to come before the copy: the directory goes at the end of the file, and without
	// it the bytes are no complete demo.
	DFile.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Opens a data file over _lBytes and hands it to _f.
template <class F>
void ReadDemo(const std::vector<uint8>& _lBytes, F _f)
{
	TList_Vector<uint8> l;
	l.SetLen(int(_lBytes.size()));
	// An empty vector may have a null data pointer, which memcpy must not be given even for zero
	// bytes. The truncation test does pass an empty demo.
	if (!_lBytes.empty())
		memcpy(l.GetBasePtr(), _lBytes.data(), _lBytes.size());
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(l, FILEMODE_READ | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	// The data file and the list under it live only for this call, so the callback must copy
	// whatever it wants to keep.
	_f(DFile);
}

// The data of entry _pName of a demo, read with the data file's own reader.
std::vector<uint8> EntryData(const std::vector<uint8>& _lBytes, const char* _pName, int* _pUserData)
{
	// Filled inside the callback and returned from here, because the entry's own list is gone when
	// the reader closes.
	std::vector<uint8> lData;
	ReadDemo(_lBytes, [&](CDataFile& _DFile) {
		// GetNext moves to the named entry; the user data and the contents read after it belong to
		// that entry.
		EXPECT_TRUE(_DFile.GetNext(_pName)) << _pName;
		*_pUserData = _DFile.GetUserData();
		TList_Vector<uint8> l = _DFile.ReadEntry();
		lData.assign(l.GetBasePtr(), l.GetBasePtr() + l.Len());
	});
	return lData;
}
} // namespace

TEST_F(MapData, DemoEntriesAreGoldenAndReadBack)
{
	// Gives four entries: the empty one, the box at 1, a null resource at 2 and the sound at 3.
	m_spMapData->GetResourceIndex_Model("Box");
	m_spMapData->m_lspResources.Add(spCWResource());
	m_spMapData->GetResourceIndex_Sound("Bang");
	const std::vector<uint8> lDemo = WriteDemo(m_spMapData);

	// Starts at -1 so that the 0 expected below must have come from the entry.
	int UserData = -1;
	// A string is saved as its length and its characters, padded with spaces to a multiple of
	// four. Level01.XW has 10 characters and so takes 12 bytes, three words, after the length.
	EXPECT_EQ(EntryData(lDemo, "NAME", &UserData), CByteBuilder().U32(10).U32(0x6576654C).U32(0x2E31306C).U32(0x20205758).m_Bytes);
	EXPECT_EQ(UserData, 0);
	// Each resource is its class followed by its name as a string. Entries 0 and 2 are class -1
	// with length 0, so they keep their places and the indices after them stay right.
	const std::vector<uint8> lResources = CByteBuilder()
											  .U32(0xFFFFFFFF).U32(0)
											  .U32(3).U32(7).U32(0x3A444D58).U32(0x20786F42)
											  .U32(0xFFFFFFFF).U32(0)
											  .U32(8).U32(8).U32(0x3A444E53).U32(0x676E6142)
											  .m_Bytes;
	EXPECT_EQ(EntryData(lDemo, "RESOURCES", &UserData), lResources);
	// The number of resources is kept in the entry's user data, not in its contents.
	EXPECT_EQ(UserData, 4);

	// A client's mapping, closed from the start, rebuilt from the demo.
	spCMapData spClient = new CMapData;
	spClient->Create(spCWorldData(m_spWData.Get()));
	// The closed state only stops requests for new names; Read still has to fill the mapping.
	spClient->SetFlags(CMapData::MAPDATA_CLOSED);
	m_Log.Clear();
	ReadDemo(lDemo, [&](CDataFile& _DFile) { spClient->Read(&_DFile); });
	ASSERT_EQ(spClient->GetNumResources(), 4);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(spClient->GetResourceName(i), m_spMapData->GetResourceName(i)) << i;
		EXPECT_EQ(spClient->GetResourceClass(i), m_spMapData->GetResourceClass(i)) << i;
	}
	EXPECT_EQ(spClient->GetWorld(), CStr("Level01.XW"));
	EXPECT_TRUE(m_Log.Has("(CMapData::Read) SetResource 1, XMD:Box"));
	EXPECT_EQ(spClient->GetResourceIndex_Sound("Bang"), 3);
	// Writing the rebuilt mapping again must give the same bytes, which also covers the empty
	// entries.
	EXPECT_EQ(WriteDemo(spClient), lDemo);
}

TEST_F(MapData, CorruptDemosAreRefused)
{
	// Builds a demo with either entry left out. _Count is written as given, whatever _lData holds,
	// so the two can be made to disagree.
	auto Demo = [](bool _bName, bool _bResources, int _Count, const std::vector<uint8>& _lData) {
		TList_Vector<uint8> lBytes;
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DFile;
		DFile.Create(spFile, 3);
		if (_bResources)
		{
			DFile.BeginEntry("RESOURCES");
			if (!_lData.empty())
				DFile.GetFile()->Write(_lData.data(), mint(_lData.size()));
			DFile.EndEntry(_Count, 0);
		}
		if (_bName)
		{
			DFile.BeginEntry("NAME");
			CStr("Other.XW").Write(DFile.GetFile().Get());
			DFile.EndEntry(0, 0);
		}
		DFile.Close();
		return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
	};
	// The data of exactly one resource, XMD:Box with class 3.
	const std::vector<uint8> lOne = CByteBuilder().U32(3).U32(7).U32(0x3A444D58).U32(0x20786F42).m_Bytes;
	struct SCase
	{
		std::vector<uint8> m_Demo;
		const char* m_pMessage;
		const char* m_pWorldAfter;
	};
	// The first case has no NAME, so the world name stays. In the others the name is taken over
	// before the resources fail, and it is not put back. The count of 3 fails because the data
	// ends after one resource.
	const SCase lCases[] = {
		{Demo(false, true, 1, lOne), "Corrupt demo-file. (NAME)", "Level01.XW"},
		{Demo(true, false, 0, {}), "Corrupt demo-file. (RESOURCES)", "Other.XW"},
		{Demo(true, true, -1, lOne), "Corrupt demo-file. (RESOURCES)", "Other.XW"},
		{Demo(true, true, 3, lOne), "Corrupt demo-file. (RESOURCES)", "Other.XW"},
	};
	for (const SCase& Case : lCases)
	{
		spCMapData spClient = new CMapData;
		spClient->Create(spCWorldData(m_spWData.Get()));
		// The world name is given without an extension and is expected back as Level01.XW.
		spClient->SetWorld("Level01");
		ReadDemo(Case.m_Demo,
			[&](CDataFile& _DFile) { EXPECT_EQ(MessageOf([&] { spClient->Read(&_DFile); }), Case.m_pMessage); });
		EXPECT_EQ(spClient->GetWorld(), CStr(Case.m_pWorldAfter));
		// Only the entry of a fresh mapping is left: none of the refused resources may remain.
		EXPECT_EQ(spClient->GetNumResources(), 1);
	}
	// The entries may come in any order.
	spCMapData spClient = new CMapData;
	spClient->Create(spCWorldData(m_spWData.Get()));
	// The demo sets the whole list, entry 0 included, so its single resource lands at index 0.
	ReadDemo(Demo(true, true, 1, lOne), [&](CDataFile& _DFile) { spClient->Read(&_DFile); });
	EXPECT_EQ(spClient->GetResourceName(0), CStr("XMD:Box"));
}

// ---------------------------------------------------------------------------------
// Registry, class and template resources
// ---------------------------------------------------------------------------------
TEST_F(MapData, RegistryResourcesPreferTheCompiledFile)
{
	// The same key has a different value in each file, so the value read back tells which file was
	// used.
	NTestSupport::WriteFile(m_Data + "Both.XRG", "*FROM XRG\n");
	spCRegistry spReg = Keys({{"FROM", "XCR"}});
	CRegistryCompiled Compiled;
	Compiled.Compile(spReg);
	Compiled.Write_XCR((m_Data + "Both.XCR").c_str());
	NTestSupport::WriteFile(m_Data + "Text.XRG", "*FROM XRG\n");

	const int iBoth = m_spMapData->GetResourceIndex_Registry("Both");
	const int iText = m_spMapData->GetResourceIndex_Registry("Text");
	ASSERT_GT(iBoth, 0);
	ASSERT_GT(iText, 0);
	EXPECT_EQ(m_spMapData->GetResource_Registry(iBoth)->GetValue("FROM"), CStr("XCR"));
	EXPECT_EQ(m_spMapData->GetResource_Registry(iText)->GetValue("FROM"), CStr("XRG"));
	// Neither a name without a file nor one that steps out of the folder gets an entry; both
	// answer 0.
	EXPECT_EQ(m_spMapData->GetResourceIndex_Registry("Neither"), 0);
	EXPECT_EQ(m_spMapData->GetResourceIndex_Registry("..\\Both"), 0);
	EXPECT_EQ(m_spMapData->GetResource_Class(iBoth), nullptr);
}

TEST_F(MapData, TemplateResources)
{
	// Without the templates of the game registry: a template with no objects.
	const int iEarly = m_spMapData->GetResourceIndex_Template("Early");
	// The entry is made even though the template could not be evaluated; callers get an empty
	// object list, not index 0.
	ASSERT_GT(iEarly, 0);
	EXPECT_TRUE(ConsoleHas("CWRes_Template::Create, Template TPL:Early could not be evaluated"));
	// Goes from the map index through the world index to the resource itself, to look at its list
	// directly.
	CWRes_Template* pEarly = dynamic_cast<CWRes_Template*>(m_spWData->GetResource(m_spMapData->GetResourceWorldIndex(iEarly)));
	ASSERT_NE(pEarly, nullptr);
	EXPECT_EQ(pEarly->m_lspObjects.Len(), 0);

	AddTemplates();
	// The templates folder exists now but has no such child, so the message differs from the one
	// for Early: evaluation gets as far as object 0.
	m_spMapData->GetResourceIndex_Template("Unknown");
	EXPECT_TRUE(ConsoleHas("CWRes_Template::Create, Unknown object 0 in template Unknown"));
	TThinArray<spCRegistry>* plUnknown = m_spMapData->GetTemplate("Unknown");
	ASSERT_NE(plUnknown, nullptr);
	EXPECT_EQ(plUnknown->Len(), 0);

	TThinArray<CMat4Dfp32>* plPos = nullptr;
	TThinArray<spCRegistry>* plObjects = m_spMapData->GetTemplate("lamp", &plPos);
	ASSERT_NE(plObjects, nullptr);
	ASSERT_EQ(plObjects->Len(), 3);
	// The parts come in order and the template's own entity last.
	const char* lpClasses[] = {"TestThing", "TestRenderChild", "TestRender"};
	// Part offsets are turned by the lamp's 90 degrees and moved by its origin: (0, 2, 0) becomes
	// (-2, 0, 0), then (-2, 0, 10).
	const CVec3Dfp32 lOrigins[] = {CVec3Dfp32(0, 1, 10), CVec3Dfp32(-2, 0, 10), CVec3Dfp32(0, 0, 10)};
	for (int i = 0; i < 3; i++)
	{
		const CRegistry* pObj = (*plObjects)[i];
		EXPECT_EQ(pObj->GetValue("CLASSNAME"), CStr(lpClasses[i])) << i;
		// The placement has moved into the matrix, so its keys must be gone from the object; left
		// in, they could be applied a second time.
		for (const char* pKey : {"ORIGIN", "ANGLE", "ANGLES"})
			EXPECT_EQ(pObj->FindChild(pKey), nullptr) << i << pKey;
		const CVec3Dfp32 t = (*plPos)[i].GetRow(3);
		EXPECT_NEAR(t.x, lOrigins[i].x, 1e-4) << i;
		EXPECT_NEAR(t.y, lOrigins[i].y, 1e-4) << i;
		EXPECT_NEAR(t.z, lOrigins[i].z, 1e-4) << i;
	}
	// A quarter turn sends the x axis to y, so row 0 has its 1 in column 1.
	EXPECT_NEAR((*plPos)[2].k[0][1], 1.0f, 1e-6); // the template's own ANGLE 90
}

TEST_F(MapData, EveryTruncationOfADemoIsRefusedCleanly)
{
	m_spMapData->GetResourceIndex_Model("Box");
	m_spMapData->GetResourceIndex_Sound("Bang");
	const std::vector<uint8> lDemo = WriteDemo(m_spMapData);
	int nRead = 0;
	// Tries each length from zero to one byte short of the whole demo.
	for (size_t n = 0; n < lDemo.size(); n++)
	{
		spCMapData spClient = new CMapData;
		spClient->Create(spCWorldData(m_spWData.Get()));
		std::vector<uint8> lCut(lDemo.begin(), lDemo.begin() + long(n));
		try
		{
			// Opening the data file may throw as well as reading it; the count goes up only if
			// both succeed.
			ReadDemo(lCut, [&](CDataFile& _DFile) { spClient->Read(&_DFile); });
			nRead++;
		}
		catch (CCException&)
		{
			// The full demo has three entries, so a failed read may never leave more than that.
			// Exceptions of other types are not caught and fail the test.
			EXPECT_LE(spClient->GetNumResources(), 3) << n;
		}
	}
	// A data file keeps its directory at the end: no cut of it is whole.
	EXPECT_EQ(nRead, 0);
}

TEST_F(MapData, FolderScansRequestEveryModelAndAnimation)
{
	fs::create_directories(m_Data + "MODELS/Props/Sub");
	fs::create_directories(m_Data + "ANIM/Walk");
	NTestSupport::WriteFile(m_Data + "MODELS/Props/Crate.xmd", "x");
	// The subfolder and the upper-case extension check that the scan goes down into folders and
	// compares extensions in any case.
	NTestSupport::WriteFile(m_Data + "MODELS/Props/Sub/Lid.XMD", "x");
	// Has no model extension and must not show up in the names.
	NTestSupport::WriteFile(m_Data + "MODELS/Props/Notes.txt", "x");
	NTestSupport::WriteFile(m_Data + "ANIM/Walk/Slow.xsa", "x");
	m_spMapData->IncludeModelDirectory("Props");
	m_spMapData->IncludeAnimDirectory("Walk");
	std::vector<std::string> lNames = Names();
	// Folder order depends on the file system, so the names are sorted before they are compared.
	// They keep the path below MODELS or ANIM, with backslashes and without the extension.
	std::sort(lNames.begin(), lNames.end());
	EXPECT_EQ(lNames, (std::vector<std::string>{"", "ANM:Walk\\Slow", "XMD:Props\\Crate", "XMD:Props\\Sub\\Lid"}));
}
