#include "Render.h"

#include <cstdlib>

#include <AIS_InteractiveContext.hxx>
#include <Aspect_DisplayConnection.hxx>
#include <Image_AlienPixMap.hxx>
#include <OpenGl_GraphicDriver.hxx>
#include <Quantity_Color.hxx>
#include <Standard_Failure.hxx>
#include <TDF_LabelSequence.hxx>
#include <V3d_AmbientLight.hxx>
#include <V3d_DirectionalLight.hxx>
#include <V3d_View.hxx>
#include <V3d_Viewer.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_AISObject.hxx>
#include <Xw_Window.hxx>

#include "Export.h"
#include "ShownDocument.h"

namespace matvisu {
namespace {

const char *const kNoDisplay = "matvisu render: no X display to draw with; on a machine "
                               "without one, run it as: xvfb-run -a matvisu render ...";

// Brighter than the default, so that colours stay close to their value.
constexpr float kSunIntensity = 2.5f;

// The offscreen view and what it needs alive: a view points at its viewer
// without holding it.
struct Scene {
  Handle(V3d_Viewer) viewer;
  Handle(V3d_View) view;
  Handle(AIS_InteractiveContext) context;
};

// False when `display` offers no OpenGL; may throw Standard_Failure then.
bool MakeScene(const Handle(Aspect_DisplayConnection) & display,
               const PictureSettings &settings, Scene &scene) {
  Handle(OpenGl_GraphicDriver) driver = new OpenGl_GraphicDriver(display, false);
  // Pictures are read back from an offscreen buffer: no window is shown.
  driver->ChangeOptions().buffersNoSwap = true;
  if (!driver->InitContext())
    return false;
  scene.viewer = new V3d_Viewer(driver);
  // A light fixed to the model, from above and in front: the faces an
  // isometric view shows get three different shades.
  Handle(V3d_DirectionalLight) sun = new V3d_DirectionalLight(gp_Dir(-0.4, 0.7, -1.0));
  sun->SetIntensity(kSunIntensity);
  scene.viewer->AddLight(new V3d_AmbientLight());
  scene.viewer->AddLight(sun);
  scene.viewer->SetLightOn();
  Handle(Xw_Window) window =
      new Xw_Window(display, "matvisu", 0, 0, settings.width, settings.height);
  window->SetVirtual(true);
  scene.view = scene.viewer->CreateView();
  scene.view->SetWindow(window);
  scene.view->SetBackgroundColor(ColourOf(settings.background));
  if (settings.unlit)
    scene.view->SetShadingModel(Graphic3d_TypeOfShadingModel_Unlit);
  scene.context = new AIS_InteractiveContext(scene.viewer);
  return true;
}

void Show(const Handle(TDocStd_Document) & document, const Scene &scene) {
  TDF_LabelSequence roots;
  XCAFDoc_DocumentTool::ShapeTool(document->Main())->GetFreeShapes(roots);
  for (const TDF_Label &root : roots)
    scene.context->Display(new XCAFPrs_AISObject(root), AIS_Shaded, -1, false);
  scene.view->SetProj(V3d_XposYnegZpos);
  scene.view->FitAll(0.02, false);
  scene.view->ZFitAll();
}

// The connection to the X display, or null with `error`.
Handle(Aspect_DisplayConnection) ConnectDisplay(std::string &error) {
  const char *name = std::getenv("DISPLAY");
  if (name && *name) {
    try {
      return new Aspect_DisplayConnection();
    } catch (const Standard_Failure &failure) {
      error = std::string(kNoDisplay) + " (" + failure.GetMessageString() + ")";
      return nullptr;
    }
  }
  error = kNoDisplay;
  return nullptr;
}

bool Draw(const Handle(TDocStd_Document) & document, const PictureSettings &settings,
          Image_AlienPixMap &picture, std::string &error) {
  const Handle(Aspect_DisplayConnection) display = ConnectDisplay(error);
  if (display.IsNull())
    return false;
  const std::string noOpenGl = std::string("matvisu render: the X display ") +
                               std::getenv("DISPLAY") +
                               " offers no OpenGL (GLX) to draw with; run it as: "
                               "xvfb-run -a matvisu render ...";
  try {
    Scene scene;
    if (!MakeScene(display, settings, scene)) {
      error = noOpenGl;
      return false;
    }
    Show(document, scene);
    if (!scene.view->ToPixMap(picture, settings.width, settings.height)) {
      error = "matvisu render: the offscreen view could not be drawn";
      return false;
    }
    return true;
  } catch (const Standard_Failure &failure) {
    error = noOpenGl + " (" + failure.GetMessageString() + ")";
    return false;
  }
}

} // namespace

bool RenderPicture(const Handle(TDocStd_Document) & document,
                   const PictureSettings &settings, const std::string &fileName,
                   std::string &error) {
  Image_AlienPixMap picture;
  if (!Draw(document, settings, picture, error))
    return false;
  if (!picture.Save(fileName.c_str())) {
    error = CannotWrite(fileName, "(its extension names the format: .png)");
    return false;
  }
  return true;
}

} // namespace matvisu
