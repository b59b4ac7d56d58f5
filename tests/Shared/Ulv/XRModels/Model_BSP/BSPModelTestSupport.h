// Loading fixture worlds into CXR_Model_BSP for tests: the objects loading needs
// (console, texture and vertex-buffer contexts, surface context) for a scope, and a
// loader that writes a fixture to a temporary world file and creates model _iModel
// from it.
#ifndef BSPMODELTESTSUPPORT_H
#define BSPMODELTESTSUPPORT_H

#include "MDataFile.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "WBSPModel.h"
#include "WorldFixture.h"

#include <stdexcept>
#include <string>

namespace NTestSupport
{
class CBSPModelEnv
{
public:
	CRenderEnv m_Render;
	CSurfaceContextScope m_SurfaceContext;
	CTempFolder m_Folder;
	int m_nWorlds = 0;

	// Writes the world and positions _DFile in model _iModel's directory.
	void OpenModel(const NWorldFixture::CWorldFixture& _World, CDataFile& _DFile, int _iModel = 0)
	{
		const std::string Path = m_Folder / ("world" + std::to_string(m_nWorlds++) + ".xw").c_str();
		_World.Write(Path);
		OpenModelFile(Path, _DFile, _iModel);
	}
	static void OpenModelFile(const std::string& _Path, CDataFile& _DFile, int _iModel)
	{
		_DFile.Open(_Path.c_str());
		EnterModel(_DFile, _iModel);
	}
	// The same over a world file's bytes held in memory (_lBytes must outlive _DFile).
	static void OpenModelBytes(TList_Vector<uint8>& _lBytes, CDataFile& _DFile, int _iModel)
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(_lBytes, FILEMODE_READ | FILEMODE_BINARY);
		_DFile.OpenFileAtStart(spFile);
		EnterModel(_DFile, _iModel);
	}
	static void EnterModel(CDataFile& _DFile, int _iModel)
	{
		if (!_DFile.GetNext("BSPMODELS") || !_DFile.GetSubDir())
			throw std::runtime_error("no BSPMODELS directory");
		for (int i = 0; i <= _iModel; i++)
			if (!_DFile.GetNext("BSPMODEL"))
				throw std::runtime_error("no such model");
		if (!_DFile.GetSubDir())
			throw std::runtime_error("model without directory");
	}
	// A new model created from model _iModel of the world (sub-models with _pMaster).
	TPtr<CXR_Model_BSP> Load(const NWorldFixture::CWorldFixture& _World, int _iModel = 0,
		CXR_Model_BSP* _pMaster = nullptr)
	{
		CDataFile DFile;
		OpenModel(_World, DFile, _iModel);
		TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
		spModel->Create(0, &DFile, 0, _pMaster);
		return spModel;
	}
	// The message of the CCException that loading raises ("" when it loads).
	std::string LoadError(const NWorldFixture::CWorldFixture& _World, int _iModel = 0, CXR_Model_BSP* _pMaster = nullptr)
	{
		return MessageOf([&] { Load(_World, _iModel, _pMaster); });
	}
};
} // namespace NTestSupport

#endif
