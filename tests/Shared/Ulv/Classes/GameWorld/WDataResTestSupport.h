// What the tests of the media and world-file resources share: a fixture with a system
// (its environment), a console and texture and VB contexts, a surface context, a
// captured system log, a resource manager over a temporary data folder and a mapping;
// scoped class records that stand in for engine classes; and a writer of small world
// files.
#ifndef WDATARESTESTSUPPORT_H
#define WDATARESTESTSUPPORT_H

#include "MRTC_Str.h"

#include "LogCapture.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "WDataCore.h"
#include "WMapData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace NWDataResTest
{
namespace fs = std::filesystem;

// Enters class records for a scope, ahead of the program's own records of the same
// names.
class CClassScope
{
	MRTC_ClassContainer m_Container;

public:
	explicit CClassScope(std::initializer_list<MRTC_RuntimeClass*> _lpRecords)
	{
		for (MRTC_RuntimeClass* pRec : _lpRecords)
		{
			pRec->m_pLeft = nullptr;
			pRec->m_pRight = nullptr;
			m_Container.Insert(pRec);
		}
		MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_Container);
	}
	~CClassScope() { MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_Container); }
	CClassScope(const CClassScope&) = delete;
	CClassScope& operator=(const CClassScope&) = delete;
};

// One model of a world file written by WriteWorld: its BSPMODEL directory holds one
// entry "ID" whose user data is the model's index.
struct CWorldFile
{
	int m_Count = 1;          // the BSPMODELS user data
	int m_nModels = 1;        // BSPMODEL entries written
	bool m_bModels = true;    // write the BSPMODELS entry at all
	bool m_bModelDirs = true; // give each BSPMODEL its directory
	int m_ResourceCount = -1; // RESOURCES user data; -1: as many as m_lResources
	std::vector<std::vector<uint8>> m_lResources; // RESOURCE entries; none: no RESOURCES
};

inline void WriteWorld(const std::string& _Path, const CWorldFile& _W)
{
	fs::create_directories(fs::path(_Path).parent_path());
	CDataFile DFile;
	DFile.Create(_Path.c_str());
	if (_W.m_bModels)
	{
		DFile.BeginEntry("BSPMODELS");
		DFile.EndEntry(_W.m_Count, 0);
		DFile.BeginSubDir();
		for (int i = 0; i < _W.m_nModels; i++)
		{
			DFile.BeginEntry("BSPMODEL");
			DFile.EndEntry(0, 0);
			if (!_W.m_bModelDirs)
				continue;
			DFile.BeginSubDir();
			DFile.BeginEntry("ID");
			DFile.EndEntry(i, 0);
			DFile.EndSubDir();
		}
		DFile.EndSubDir();
	}
	if (!_W.m_lResources.empty())
	{
		DFile.BeginEntry("RESOURCES");
		DFile.EndEntry(_W.m_ResourceCount >= 0 ? _W.m_ResourceCount : int(_W.m_lResources.size()), 0);
		DFile.BeginSubDir();
		for (const std::vector<uint8>& lData : _W.m_lResources)
		{
			DFile.BeginEntry("RESOURCE");
			if (!lData.empty())
				DFile.GetFile()->Write(lData.data(), int(lData.size()));
			DFile.EndEntry(0, 0);
		}
		DFile.EndSubDir();
	}
	DFile.Close();
}

// The fixture.
class ResWorld : public ::testing::Test
{
public:
	NTestSupport::CTempFolder m_Temp;
	NTestSupport::CSystemScope m_System;
	NTestSupport::CRenderEnv m_Render;
	NTestSupport::CSurfaceContextScope m_Surfaces;
	NTestSupport::CLogCapture m_Log;
	spCRegistry m_spReg;
	std::string m_Data; // ends in "/"
	TPtr<CWorldDataCore> m_spWData;
	spCMapData m_spMapData;

	void SetUp() override
	{
		CDiskUtil::RemoveCorrupt(3);
		m_Data = m_Temp.m_Path + "/data/";
		fs::create_directories(m_Data);
		fs::create_directories(m_Temp.m_Path + "/exe/");
		m_System.m_pSystem->m_ExePath = (m_Temp.m_Path + "/exe/").c_str();
		m_spReg = new CRegistry_Dynamic;
		m_spReg->AddKey("WORLDPATH", m_Data.c_str());
		m_spWData = new CWorldDataCore;
		m_spWData->Create(m_spReg, 0);
		m_spMapData = new CMapData;
		m_spMapData->Create(spCWorldData(m_spWData.Get()));
		m_spMapData->SetWorld("Maps\\Level01.xmp");
	}
	void TearDown() override
	{
		m_spMapData = nullptr;
		m_spWData = nullptr;
		CDiskUtil::RemoveCorrupt(3);
	}

	// Writes a file below the data folder ("/" separators).
	void Write(const std::string& _Rel, const std::string& _Text = "x")
	{
		const fs::path Path = fs::path(m_Data) / _Rel;
		fs::create_directories(Path.parent_path());
		std::ofstream(Path, std::ios::binary) << _Text;
	}
	void Remove(const std::string& _Rel) { fs::remove(fs::path(m_Data) / _Rel); }
	// Copies a seed of the fuzz corpus ("target/file") below the data folder.
	void CopySeed(const char* _pSeed, const std::string& _Rel)
	{
		const fs::path Path = fs::path(m_Data) / _Rel;
		fs::create_directories(Path.parent_path());
		fs::copy_file(fs::path(ZDK_FUZZ_CORPUS_DIR) / _pSeed, Path, fs::copy_options::overwrite_existing);
	}
	// A path the way the resources name it: "/" turned into "\".
	static std::string Backslashed(std::string _Path)
	{
		for (char& c : _Path)
			c = (c == '/') ? '\\' : c;
		return _Path;
	}
	void SetEnv(const char* _pKey, const char* _pValue) { m_System.m_pSystem->m_spEnv->AddKey(_pKey, _pValue); }

	// The manager's index of a resource by full name (0 when it cannot be made).
	int Index(const char* _pName) { return m_spWData->GetResourceIndex_2(_pName, m_spMapData); }
	CWResource* Rc(const char* _pName) { return m_spWData->GetResource(Index(_pName)); }
	template <class T>
	T* As(const char* _pName)
	{
		return dynamic_cast<T*>(Rc(_pName));
	}
	// Creates a resource object of class T with the name directly, so what Create
	// raises reaches the test: the raised message ("" when none) and the answer.
	template <class T>
	std::string CreateError(TPtr<T>& _spRc, const char* _pName, int _iClass, bool* _pbCreated = nullptr)
	{
		_spRc = new T;
		return NTestSupport::MessageOf([&] {
			const bool b = _spRc->Create(m_spWData, _pName, m_spMapData, _iClass);
			if (_pbCreated)
				*_pbCreated = b;
		});
	}

	const std::vector<std::string>& Console() const { return m_Render.m_lConsole; }
	int ConsoleCount(const std::string& _Line) const
	{
		int n = 0;
		for (const std::string& s : Console())
			n += (s == _Line) ? 1 : 0;
		return n;
	}
	int ConsoleCountPrefix(const std::string& _Prefix) const
	{
		int n = 0;
		for (const std::string& s : Console())
			n += (s.compare(0, _Prefix.size(), _Prefix) == 0) ? 1 : 0;
		return n;
	}
};

const std::string g_Warning = "\xA7"
							  "cf80WARNING: ";
} // namespace NWDataResTest

#endif
