// Arbitrary bytes as the ".vav" template file of a particle-template model, through
// the full load on the effect bench, then ten updates and renders. Shared by the fuzz
// target and the truncation test. The template folder is a temporary folder made once
// per process and given as VAV_PATH; the model asks for the effect "Fx".
#ifndef FUZZ_VAVTEMPLATE_H
#define FUZZ_VAVTEMPLATE_H

#include "FuzzTempFolder.h"
#include "FxFrame.h"
#include "TestSystem.h"
#include "WModel_Trunno.h"

#include "Vav/VavSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace NFuzzVavTemplate
{
// The process's template folder (with its "Vav" subfolder), ending in "/"; removed
// when the process ends.
inline const std::string& Folder()
{
	static CFuzzTempFolder s_Folder("zdk_vavfuzz");
	static const bool s_bSub = [] {
		return !s_Folder.m_Path.empty() && mkdir((s_Folder.m_Path + "Vav").c_str(), 0700) == 0;
	}();
	(void)s_bSub;
	return s_Folder.m_Path;
}

// Writes the bytes as Vav/Fx.vav, creates the model and renders ten frames 0.1 s
// apart on _pFrame (its owner's instance dropped first), or on a frame of its own when
// null. Returns the buffers drawn over the ten frames; -1 when a system or its bounds
// came out non-finite.
inline int Run(const uint8_t* _pData, size_t _Size, NFxFrame::CFxFrame* _pFrame = nullptr)
{
	NTestSupport::CTestSystem* pSystem = NTestSupport::ProcessTestSystem();
	if (Folder().empty())
		return 0;
	pSystem->m_spEnv->SetKey("VAV_PATH", Folder().c_str());
	{
		const std::string Path = Folder() + "Vav/Fx.vav";
		FILE* f = std::fopen(Path.c_str(), "wb");
		if (!f)
			return 0;
		if (_Size)
			std::fwrite(_pData, 1, _Size, f);
		std::fclose(f);
	}
	std::unique_ptr<NFxFrame::CFxFrame> spOwn;
	if (!_pFrame)
	{
		spOwn.reset(new NFxFrame::CFxFrame(1 << 20));
		_pFrame = spOwn.get();
	}
	NFxFrame::CFxFrame& Frame = *_pFrame;
	if (!Frame.IsReady())
		return 0;
	Frame.Holder() = nullptr;
	Frame.m_lConsole.clear();
	TPtr<CXR_Model> spModel = NFxFrame::CFxFrame::CreateModel("CXR_Model_Vav_Trunno", "NA=Fx");
	if (!spModel)
		return 0;
	int nDrawn = 0;
	for (int i = 0; i < 10; i++)
	{
		NFxFrame::CFxAnimState S;
		S.m_Time = 0.1f * fp32(i);
		nDrawn += int(Frame.Render(spModel, S).size());
		CVavInstance* pInst = dynamic_cast<CVavInstance*>(Frame.Holder().Get());
		if (pInst && pInst->m_pSystem)
		{
			CVec3Dfp32 Min, Max;
			pInst->m_pSystem->getBoundBox(Min, Max);
			for (int k = 0; k < 3; k++)
				if (!(Min.k[k] <= Max.k[k]) || !std::isfinite(Min.k[k]) || !std::isfinite(Max.k[k]))
					return -1;
		}
	}
	return nDrawn;
}
} // namespace NFuzzVavTemplate

#endif
