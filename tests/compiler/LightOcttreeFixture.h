// Helpers of the light octree tests: samples, hand-made build trees, the stored entry
// written to a data file and read back, and a generated world lit by a point, a sky and
// a directional light.
#ifndef LIGHTOCTTREEFIXTURE_H
#define LIGHTOCTTREEFIXTURE_H

#include "TracerFixture.h"
#include "LogCapture.h"
#include "MDataFile.h"
#include "TestSupport.h"
#include "XWBSP_LightOcttree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace NLightOcttreeTest
{
using namespace NTracerTest;
using NTestSupport::CLogCapture;

inline CXR_LightGridPoint Sample(uint32 _Color, int _x, int _y, int _z, int _Balance)
{
	const int8 lDir[3] = {int8(_x), int8(_y), int8(_z)};
	return CXR_LightGridPoint(CPixel32(_Color), lDir, uint8(_Balance));
}

inline bool SameSample(const CXR_LightGridPoint& _a, const CXR_LightGridPoint& _b)
{
	return _a.m_Color.m_Pixel == _b.m_Color.m_Pixel && _a.m_Dir[0] == _b.m_Dir[0] && _a.m_Dir[1] == _b.m_Dir[1] &&
		   _a.m_Dir[2] == _b.m_Dir[2] && _a.m_Extra == _b.m_Extra;
}

// A root of _Size at the origin split into 8 defined leaves of the given samples.
inline TPtr<CBSP_LightOcttreeNode_Zdk> Root8(int _Size, const std::vector<CXR_LightGridPoint>& _lSamples)
{
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	spRoot->SetSize(_Size);
	spRoot->CreateChildren();
	for (int k = 0; k < 8; k++)
	{
		spRoot->Child(k).m_Sample = _lSamples[size_t(k)];
		spRoot->Child(k).SetUndefined(false);
	}
	return spRoot;
}

// Every node of the subtree split down to _Leaf, all leaves undefined.
inline void SplitDown(CBSP_LightOcttreeNode_Zdk& _Node, int _Leaf)
{
	if (_Node.GetSize() <= _Leaf)
		return;
	_Node.CreateChildren();
	for (int k = 0; k < 8; k++)
		SplitDown(_Node.Child(k), _Leaf);
}

// A random build tree of a root: nodes split with some chance down to 64, a third of the leaves lit.
inline void RandomTree_r(CBSP_LightOcttreeNode_Zdk& _Node, std::mt19937& _Rng)
{
	if (_Node.GetSize() > 64 && (!_Node.m_pParent || _Rng() % 3 != 0))
	{
		_Node.CreateChildren();
		for (int k = 0; k < 8; k++)
			RandomTree_r(_Node.Child(k), _Rng);
		return;
	}
	if (_Rng() % 3 == 0)
	{
		_Node.m_Sample = Sample(0xFF000000 | (_Rng() & 0xffffff), int(_Rng() % 255) - 127, int(_Rng() % 255) - 127, int(_Rng() % 255) - 127, int(_Rng() & 0xff));
		_Node.SetUndefined(false);
	}
}

// Every node of the subtree in tree order: size, undefined bit and sample.
inline void Flatten_r(CBSP_LightOcttreeNode_Zdk& _Node, std::vector<std::string>& _l)
{
	_l.push_back(CStr("%d %d %.8x %d %d %d %d", _Node.GetSize(), int(_Node.IsUndefined()), _Node.m_Sample.m_Color.m_Pixel,
		_Node.m_Sample.m_Dir[0], _Node.m_Sample.m_Dir[1], _Node.m_Sample.m_Dir[2], _Node.m_Sample.m_Extra).Str());
	for (int k = 0; k < _Node.m_lChildren.Len(); k++)
		Flatten_r(_Node.Child(k), _l);
}

// The bytes of a data file holding one LIGHTOCTTREE directory.
inline std::vector<uint8> FileBytes(const std::string& _Path)
{
	std::ifstream File(_Path, std::ios::binary);
	return std::vector<uint8>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

inline std::string WriteTree(const NTestSupport::CTempFolder& _Folder, const CBSP_LightOcttree& _Tree, const char* _pName = "tree.xw")
{
	const std::string Path = _Folder / _pName;
	CDataFile DFile;
	DFile.Create(Path.c_str());
	_Tree.Write(&DFile);
	DFile.Close();
	return Path;
}

// The data of one entry of the LIGHTOCTTREE directory, with its user words.
inline std::vector<uint8> EntryBytes(const std::string& _Path, const char* _pEntry, int& _User1, int& _User2)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	EXPECT_TRUE(DFile.GetNext("LIGHTOCTTREE"));
	EXPECT_TRUE(DFile.GetSubDir());
	EXPECT_TRUE(DFile.GetNext(_pEntry));
	_User1 = DFile.GetUserData();
	_User2 = DFile.GetUserData2();
	std::vector<uint8> l(size_t(DFile.GetEntrySize()));
	if (!l.empty())
		DFile.GetFile()->Read(l.data(), mint(l.size()));
	DFile.Close();
	return l;
}

inline TPtr<CBSP_LightOcttree> ReadTree(const std::string& _Path)
{
	CDataFile DFile;
	DFile.Open(_Path.c_str());
	TPtr<CBSP_LightOcttree> spTree = CBSP_LightOcttree::FindAndRead(&DFile);
	DFile.Close();
	return spTree;
}

struct CLitWorld
{
	TPtr<CXR_BSP_Model> m_spModel;
	TPtr<CZdk_Tracer> m_spTracer = new CZdk_Tracer;

	explicit CLitWorld(TPtr<CXR_BSP_Model> _spModel, bool _bLights = true) : m_spModel(_spModel)
	{
		CLogCapture Log;
		m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(m_spModel)), Translation(0, 0, 0));
		if (_bLights)
		{
			CZdk_Tracer_Light Point = Light(CZdk_Tracer_Light::TYPE_POINT, F(200, 260, 128), 600.0f);
			Point.m_Color = F(255, 200, 100);
			m_spTracer->AddLight(Point);
			CZdk_Tracer_Light Sky = Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f, 2000.0f);
			Sky.m_Color = F(40, 60, 90);
			m_spTracer->AddLight(Sky);
			CZdk_Tracer_Light Sun = DirectionalLight(F(0.3f, 0.2f, -0.93f), 2000.0f);
			Sun.m_Color = F(90, 80, 60);
			m_spTracer->AddLight(Sun);
		}
		CMat4Dfp64 I;
		I.Unit();
		m_spTracer->SetTransform(I);
		m_spTracer->InitBounds();
	}
	CVec3Dfp32 Min() const { return CVec3Dfp32(fp32(m_spModel->m_BoundBox.m_Min.x), fp32(m_spModel->m_BoundBox.m_Min.y), fp32(m_spModel->m_BoundBox.m_Min.z)); }
	CVec3Dfp32 Max() const { return CVec3Dfp32(fp32(m_spModel->m_BoundBox.m_Max.x), fp32(m_spModel->m_BoundBox.m_Max.y), fp32(m_spModel->m_BoundBox.m_Max.z)); }
};

struct CBuilt
{
	std::vector<uint8> m_lBytes;
	std::vector<std::string> m_lLog;
};

inline CBuilt BuildAndWrite(CLitWorld& _World, int _CellSize, int _nWorkers, const NTestSupport::CTempFolder& _Folder)
{
	CBuilt R;
	CLogCapture Log;
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
	_World.m_spModel->Light_BuildOcttree(spRoot, _World.m_spTracer, _World.Min(), _World.Max(), _CellSize, _nWorkers);
	EXPECT_TRUE(spRoot);
	if (!spRoot)
		return R;
	TPtr<CBSP_LightOcttree> spTree = _World.m_spModel->Light_CompileOcttree(spRoot);
	const std::string Path = WriteTree(_Folder, *spTree, CStr("w%d.xw", _nWorkers).Str());
	R.m_lBytes = FileBytes(Path);
	EXPECT_TRUE(ReadTree(Path)); // the engine's reader takes it
	R.m_lLog = Log.Lines();
	return R;
}
} // namespace NLightOcttreeTest

#endif
