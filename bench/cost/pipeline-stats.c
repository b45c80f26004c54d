/* tessaline-pipeline-stats: has a Vulkan driver compile a vertex and a
 * pixel shader (SPIR-V) into a graphics pipeline and prints what its
 * compiler says of the code it made (VK_KHR_pipeline_executable_properties):
 * instruction counts, registers, spills, the compiler's own cycle or
 * throughput estimates. No draw is made, so a driver running without its
 * GPU (RADV with RADV_FORCE_FAMILY, ANV on Mesa's no-op DRM shim) serves.
 *
 *   tessaline-pipeline-stats [--ir FILE] VS.spv PS.spv
 *
 * The pipeline is what libobs's filters draw with: one colour target,
 * triangles, the vertex shader's inputs as four floats each from one
 * buffer, and the descriptor set layout the shaders' own bindings declare
 * (read from the SPIR-V). One line per statistic, tab-separated:
 *   device  NAME
 *   stat    EXECUTABLE-INDEX  STAGE  EXECUTABLE-NAME  STATISTIC  VALUE
 * --ir FILE writes the compiler's internal representations (its ISA, for
 * one) of every executable into FILE. */

#include <vulkan/vulkan.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints one prefixed line to stderr and ends the process with status 1. It never returns, so
   callers go on as if the failed condition could not hold; reflect, for one, leaves its descriptor
   type unset on the path that ends here. A wrong command line is reported apart from this, with
   status 2. */
static void die(const char *format, ...)
{
	va_list args;
	va_start(args, format);
	fputs("tessaline-pipeline-stats: ", stderr);
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
	va_end(args);
	exit(1);
}

/* Evaluates the call once and stops on anything but VK_SUCCESS, so VK_INCOMPLETE, a positive
   non-error code, is fatal here too. A call that may return it has to test its result by hand, as
   the last internal-representation query does. The message holds the call's source text, arguments
   included. */
#define CHECK(call)                                                          \
	do {                                                                 \
		VkResult result_ = (call);                                   \
		if (result_ != VK_SUCCESS)                                   \
			die("%s failed (%d)", #call, (int)result_);          \
	} while (0)

/* A module as 32-bit words, header included: count is in words, so a 1200-byte file gives 300. */
struct spirv {
	uint32_t *words;
	size_t count;
};

/* Loads a whole module into a malloc'd buffer. The size comes from seeking to the end, so the path
   has to name a seekable file, not a pipe. */
static struct spirv read_spirv(const char *path)
{
	FILE *file = fopen(path, "rb");
	if (!file)
		die("cannot read %s", path);
	fseek(file, 0, SEEK_END);
	long size = ftell(file);
	fseek(file, 0, SEEK_SET);
	/* 20 bytes are the five-word header that reflect skips and reads the id bound from. A failed
	   ftell gives -1 and is turned away here as well. */
	if (size < 20 || size % 4)
		die("%s is not SPIR-V", path);
	struct spirv s = {malloc((size_t)size), (size_t)size / 4};
	if (!s.words || fread(s.words, 4, s.count, file) != s.count)
		die("cannot read %s", path);
	fclose(file);
	/* The first word is SPIR-V's magic number. A file of the other byte order reads as a different
	   value and is refused, since nothing here swaps bytes. */
	if (s.words[0] != 0x07230203)
		die("%s is not SPIR-V (or not little-endian)", path);
	return s;
}

/* What the pipeline's layout and vertex input need of a shader: its
 * descriptors (set, binding, type) and its vertex inputs' locations. */
#define MAX_IDS 65536
/* Bounds the descriptors of both shaders and all sets together, so the per-set array in main,
   which has the same size, can hold them even if one set has them all. */
#define MAX_BINDINGS 64

/* One descriptor slot. The pair (set, binding) identifies it; stages gathers a bit for each shader
   that declares it. */
struct binding {
	uint32_t set, binding;
	VkDescriptorType type;
	VkShaderStageFlags stages;
};

/* Filled by successive reflect calls, which only add to it, so it must start zeroed. */
struct layout {
	struct binding bindings[MAX_BINDINGS];
	uint32_t count;
	uint32_t input_locations; /* a bit for each location read */
};

/* These values are fixed by the SPIR-V specification and are compared with words from the file, so
   they can't be renumbered. Opcodes not listed are stepped over by their length. */
enum { SPV_OP_TYPE_IMAGE = 25, SPV_OP_TYPE_SAMPLER = 26,
       SPV_OP_TYPE_SAMPLED_IMAGE = 27, SPV_OP_TYPE_ARRAY = 28,
       SPV_OP_TYPE_RUNTIME_ARRAY = 29, SPV_OP_TYPE_STRUCT = 30,
       SPV_OP_TYPE_POINTER = 32, SPV_OP_VARIABLE = 59, SPV_OP_DECORATE = 71 };
enum { SPV_DEC_BLOCK = 2, SPV_DEC_BUFFER_BLOCK = 3, SPV_DEC_BUILTIN = 11,
       SPV_DEC_LOCATION = 30, SPV_DEC_BINDING = 33, SPV_DEC_SET = 34 };
enum { SPV_SC_UNIFORM_CONSTANT = 0, SPV_SC_INPUT = 1, SPV_SC_UNIFORM = 2,
       SPV_SC_STORAGE_BUFFER = 12 };

/* Adds one shader's descriptors and input locations to the layout in a single pass. That is enough
   because SPIR-V places decorations before types, and types before the variables using them: when
   a variable turns up, the tables already hold its binding, set, location and pointed-to type. */
static void reflect(const struct spirv *s, VkShaderStageFlagBits stage,
		    struct layout *layout)
{
	/* The tables are indexed by SPIR-V id and take about 1.75 MiB, hence static rather than on the
	   stack; the function is therefore not reentrant. They still hold the previous shader's
	   entries on the next call, so they are reset below. operand is not, because a type's
	   instruction writes its entries before a variable reads them. */
	static uint16_t opcode[MAX_IDS];
	static uint32_t operand[MAX_IDS][3]; /* per type: what it refers to */
	static int32_t binding[MAX_IDS], set[MAX_IDS], location[MAX_IDS];
	static uint8_t builtin[MAX_IDS], block[MAX_IDS];
	/* Header word 3 is the id bound: every id in a valid module is below it. A bound of 65536
	   still fits the tables, 65537 does not. */
	if (s->words[3] > MAX_IDS)
		die("a shader with %u ids", s->words[3]);
	memset(opcode, 0, sizeof opcode);
	memset(builtin, 0, sizeof builtin);
	memset(block, 0, sizeof block);
	/* -1 stands for "not decorated". Zero would not do, as 0 is a valid binding, set and location. */
	for (uint32_t i = 0; i < MAX_IDS; i++)
		binding[i] = set[i] = location[i] = -1;

	/* Instructions start after the five header words. */
	for (size_t at = 5; at < s->count;) {
		/* The low half of an instruction's first word is the opcode, the high half its length in
		   words, that first word included. 0x00040047, for example, is opcode 71 (a decoration) of
		   4 words. */
		uint32_t op = s->words[at] & 0xffff, n = s->words[at] >> 16;
		const uint32_t *w = s->words + at;
		/* A length of zero would keep the loop on the same word for ever, and one past the end
		   would read outside the buffer. */
		if (n == 0 || at + n > s->count)
			die("malformed SPIR-V");
		if (op == SPV_OP_DECORATE && n >= 3 && w[1] < MAX_IDS) {
			uint32_t id = w[1];
			switch (w[2]) {
			case SPV_DEC_BINDING: binding[id] = (int32_t)w[3]; break;
			case SPV_DEC_SET: set[id] = (int32_t)w[3]; break;
			case SPV_DEC_LOCATION: location[id] = (int32_t)w[3]; break;
			case SPV_DEC_BUILTIN: builtin[id] = 1; break;
			case SPV_DEC_BLOCK: block[id] = 1; break;
			/* 2 marks the older way of declaring a storage buffer: a struct in the Uniform storage
			   class with this decoration. Without the mark it would be taken for a uniform buffer
			   below. */
			case SPV_DEC_BUFFER_BLOCK: block[id] = 2; break;
			}
		} else if ((op == SPV_OP_TYPE_IMAGE || op == SPV_OP_TYPE_SAMPLER ||
			    op == SPV_OP_TYPE_SAMPLED_IMAGE ||
			    op == SPV_OP_TYPE_ARRAY ||
			    op == SPV_OP_TYPE_RUNTIME_ARRAY ||
			    op == SPV_OP_TYPE_STRUCT) &&
			   n >= 2 && w[1] < MAX_IDS) {
			opcode[w[1]] = (uint16_t)op;
			if (op == SPV_OP_TYPE_IMAGE && n >= 9) {
				operand[w[1]][0] = w[3]; /* Dim */
				operand[w[1]][1] = w[7]; /* Sampled */
			} else if (op == SPV_OP_TYPE_ARRAY ||
				   op == SPV_OP_TYPE_RUNTIME_ARRAY) {
				/* Only the element type is kept, so that a variable's type can be followed through
				   its arrays; the array's length is not recorded. */
				operand[w[1]][0] = w[2];
			}
		} else if (op == SPV_OP_TYPE_POINTER && n == 4 && w[1] < MAX_IDS) {
			opcode[w[1]] = (uint16_t)op;
			operand[w[1]][0] = w[2]; /* storage class */
			operand[w[1]][1] = w[3]; /* pointee */
		} else if (op == SPV_OP_VARIABLE && n >= 4 && w[2] < MAX_IDS &&
			   w[1] < MAX_IDS) {
			uint32_t id = w[2], storage = w[3];
			/* Goes from the variable's pointer type to what it points to, then through any nesting
			   of arrays to the element. A pointer to an array of images thus ends at the image
			   type, which decides the descriptor type. */
			uint32_t type = operand[w[1]][1];
			while (type < MAX_IDS && (opcode[type] == SPV_OP_TYPE_ARRAY ||
				opcode[type] == SPV_OP_TYPE_RUNTIME_ARRAY))
				type = operand[type][0];
			/* Built-in inputs such as the vertex index come from the pipeline, not from a vertex
			   buffer, so they take no attribute. The limit of 32 keeps the shift within the mask. */
			if (storage == SPV_SC_INPUT && !builtin[id] &&
			    location[id] >= 0 && location[id] < 32) {
				layout->input_locations |= 1u << location[id];
			} else if ((storage == SPV_SC_UNIFORM_CONSTANT ||
				    storage == SPV_SC_UNIFORM ||
				    storage == SPV_SC_STORAGE_BUFFER) &&
				   binding[id] >= 0 && type < MAX_IDS) {
				/* The element type picks the descriptor type. An image depends on two operands:
				   Sampled 2 means it is accessed without a sampler, Dim 5 that it is a texel
				   buffer. A 2D texture with Sampled 1 becomes SAMPLED_IMAGE, a buffer image with
				   Sampled 2 STORAGE_TEXEL_BUFFER. A struct is a storage buffer by its storage
				   class or by its mark of 2, else a uniform buffer. */
				VkDescriptorType kind;
				if (opcode[type] == SPV_OP_TYPE_SAMPLER)
					kind = VK_DESCRIPTOR_TYPE_SAMPLER;
				else if (opcode[type] == SPV_OP_TYPE_SAMPLED_IMAGE)
					kind = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
				else if (opcode[type] == SPV_OP_TYPE_IMAGE)
					kind = operand[type][0] == 5 /* Buffer */
						? (operand[type][1] == 2
							? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
							: VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER)
						: (operand[type][1] == 2
							? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
							: VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
				else if (opcode[type] == SPV_OP_TYPE_STRUCT)
					kind = (storage == SPV_SC_STORAGE_BUFFER ||
						block[type] == 2)
						? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
						: VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
				else
					die("a descriptor of an unknown type");
				/* A variable without a set decoration is put in set 0. */
				uint32_t ds = set[id] < 0 ? 0 : (uint32_t)set[id];
				uint32_t i = 0;
				while (i < layout->count &&
				       !(layout->bindings[i].set == ds &&
					 layout->bindings[i].binding ==
						 (uint32_t)binding[id]))
					i++;
				/* A slot already present, often from the other shader, is shared rather than added
				   again: a uniform buffer at set 0, binding 0 in both shaders gives one entry with
				   both stage bits. Two entries would repeat a binding number within a set layout,
				   which Vulkan forbids. A new entry starts with no stages and gets its bit below. */
				if (i == layout->count) {
					if (i == MAX_BINDINGS)
						die("too many descriptors");
					layout->bindings[i] = (struct binding){
						ds, (uint32_t)binding[id], kind, 0};
					layout->count++;
				} else if (layout->bindings[i].type != kind) {
					die("set %u binding %d has two types", ds,
					    binding[id]);
				}
				layout->bindings[i].stages |= stage;
			}
		}
		at += n;
	}
}

/* The fragment bit is tested first, so an executable that covers both stages is listed as
   "fragment". */
static const char *stage_name(VkShaderStageFlags stages)
{
	if (stages & VK_SHADER_STAGE_FRAGMENT_BIT)
		return "fragment";
	if (stages & VK_SHADER_STAGE_VERTEX_BIT)
		return "vertex";
	return "other";
}

/* Statistic names and descriptions may hold any text: tabs and line
 * breaks would break the output's lines. */
static void print_field(const char *text)
{
	for (; *text; text++)
		putchar(*text == '\t' || *text == '\n' ? ' ' : *text);
}

int main(int argc, char **argv)
{
	const char *ir_path = NULL;
	int arg = 1;
	/* The option is recognised only as the first argument. arg is then the index of the vertex
	   shader: 1 without it, 3 with it, and exactly two arguments must be left from there. */
	if (argc > 2 && strcmp(argv[1], "--ir") == 0) {
		ir_path = argv[2];
		arg = 3;
	}
	if (argc - arg != 2) {
		fputs("usage: tessaline-pipeline-stats [--ir FILE] VS.spv PS.spv\n",
		      stderr);
		return 2;
	}
	struct spirv vs = read_spirv(argv[arg]), ps = read_spirv(argv[arg + 1]);
	/* Static, so it starts zeroed as reflect needs. */
	static struct layout layout;
	reflect(&vs, VK_SHADER_STAGE_VERTEX_BIT, &layout);
	/* The pixel shader's inputs come from the vertex shader, not from a buffer, but reflect adds
	   their locations to the same mask. The vertex shader's mask is saved here and put back after
	   the second call; otherwise the pipeline would declare vertex attributes for them. */
	uint32_t vertex_inputs = layout.input_locations;
	reflect(&ps, VK_SHADER_STAGE_FRAGMENT_BIT, &layout);
	layout.input_locations = vertex_inputs;

	/* Version 1.1 makes vkGetPhysicalDeviceFeatures2, used below, a core function that needs no
	   instance extension. */
	VkApplicationInfo app = {
		.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
		.pApplicationName = "tessaline-pipeline-stats",
		.apiVersion = VK_API_VERSION_1_1,
	};
	VkInstanceCreateInfo instance_info = {
		.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
		.pApplicationInfo = &app,
	};
	VkInstance instance;
	CHECK(vkCreateInstance(&instance_info, NULL, &instance));

	uint32_t count = 0;
	CHECK(vkEnumeratePhysicalDevices(instance, &count, NULL));
	if (count == 0)
		die("no Vulkan device (is the driver's ICD on VK_ICD_FILENAMES?)");
	VkPhysicalDevice devices[16];
	if (count > 16)
		count = 16;
	CHECK(vkEnumeratePhysicalDevices(instance, &count, devices));
	/* The first device listed is the one measured. Where several are visible, the environment has
	   to narrow them down; the device line in the output shows which was used. */
	VkPhysicalDevice physical = devices[0];
	VkPhysicalDeviceProperties properties;
	vkGetPhysicalDeviceProperties(physical, &properties);
	fputs("device\t", stdout);
	print_field(properties.deviceName);
	putchar('\n');

	/* Starts as false, and a driver that doesn't know this structure leaves it so. The test after
	   the query therefore also covers drivers without the extension, before device creation asks
	   for it. */
	VkPhysicalDevicePipelineExecutablePropertiesFeaturesKHR exec_features = {
		.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_EXECUTABLE_PROPERTIES_FEATURES_KHR,
	};
	VkPhysicalDeviceFeatures2 features = {
		.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
		.pNext = &exec_features,
	};
	vkGetPhysicalDeviceFeatures2(physical, &features);
	if (!exec_features.pipelineExecutableInfo)
		die("%s reports no pipeline executable statistics",
		    properties.deviceName);

	uint32_t families = 0;
	vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, NULL);
	VkQueueFamilyProperties family_props[16];
	if (families > 16)
		families = 16;
	vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, family_props);
	/* No work is submitted to the queue; it exists because a device is created with at least one. */
	uint32_t family = 0;
	while (family < families &&
	       !(family_props[family].queueFlags & VK_QUEUE_GRAPHICS_BIT))
		family++;
	if (family == families)
		die("%s has no graphics queue", properties.deviceName);

	float priority = 1.0f;
	VkDeviceQueueCreateInfo queue_info = {
		.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
		.queueFamilyIndex = family,
		.queueCount = 1,
		.pQueuePriorities = &priority,
	};
	const char *extensions[] = {
		VK_KHR_PIPELINE_EXECUTABLE_PROPERTIES_EXTENSION_NAME};
	/* Naming the extension is not enough: its feature has to be switched on as well. A structure
	   of its own requests just this one feature, apart from the queried one. */
	VkPhysicalDevicePipelineExecutablePropertiesFeaturesKHR enable = {
		.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_EXECUTABLE_PROPERTIES_FEATURES_KHR,
		.pipelineExecutableInfo = VK_TRUE,
	};
	VkDeviceCreateInfo device_info = {
		.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
		.pNext = &enable,
		.queueCreateInfoCount = 1,
		.pQueueCreateInfos = &queue_info,
		.enabledExtensionCount = 1,
		.ppEnabledExtensionNames = extensions,
	};
	VkDevice device;
	CHECK(vkCreateDevice(physical, &device_info, NULL, &device));

	/* The loader doesn't export these extension functions for direct linking, so they are looked
	   up on the device that enabled the extension. */
	PFN_vkGetPipelineExecutablePropertiesKHR get_executables =
		(PFN_vkGetPipelineExecutablePropertiesKHR)vkGetDeviceProcAddr(
			device, "vkGetPipelineExecutablePropertiesKHR");
	PFN_vkGetPipelineExecutableStatisticsKHR get_statistics =
		(PFN_vkGetPipelineExecutableStatisticsKHR)vkGetDeviceProcAddr(
			device, "vkGetPipelineExecutableStatisticsKHR");
	PFN_vkGetPipelineExecutableInternalRepresentationsKHR get_irs =
		(PFN_vkGetPipelineExecutableInternalRepresentationsKHR)
			vkGetDeviceProcAddr(device,
				"vkGetPipelineExecutableInternalRepresentationsKHR");
	if (!get_executables || !get_statistics || !get_irs)
		die("the driver gives no pipeline executable entry points");

	VkShaderModule modules[2];
	const struct spirv *code[2] = {&vs, &ps};
	for (int i = 0; i < 2; i++) {
		/* codeSize is in bytes while count is in words, hence the factor of 4. */
		VkShaderModuleCreateInfo info = {
			.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
			.codeSize = code[i]->count * 4,
			.pCode = code[i]->words,
		};
		CHECK(vkCreateShaderModule(device, &info, NULL, &modules[i]));
	}

	/* One descriptor set layout per set the shaders use, up to the last. */
	uint32_t sets = 0;
	/* The highest set number plus one, as the pipeline layout finds sets by their index. Shaders
	   using sets 0 and 2 give 3, and set 1 gets a layout without bindings to keep set 2 in its
	   place. Without descriptors the count stays 0. */
	for (uint32_t i = 0; i < layout.count; i++)
		if (layout.bindings[i].set + 1 > sets)
			sets = layout.bindings[i].set + 1;
	if (sets > 8)
		die("descriptor set %u", sets - 1);
	VkDescriptorSetLayout set_layouts[8];
	for (uint32_t s = 0; s < sets; s++) {
		VkDescriptorSetLayoutBinding bindings[MAX_BINDINGS];
		uint32_t n = 0;
		for (uint32_t i = 0; i < layout.count; i++) {
			if (layout.bindings[i].set != s)
				continue;
			bindings[n++] = (VkDescriptorSetLayoutBinding){
				.binding = layout.bindings[i].binding,
				.descriptorType = layout.bindings[i].type,
				.descriptorCount = 1,
				.stageFlags = layout.bindings[i].stages,
			};
		}
		VkDescriptorSetLayoutCreateInfo info = {
			.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
			.bindingCount = n,
			.pBindings = bindings,
		};
		CHECK(vkCreateDescriptorSetLayout(device, &info, NULL,
						  &set_layouts[s]));
	}
	VkPipelineLayoutCreateInfo pipeline_layout_info = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
		.setLayoutCount = sets,
		.pSetLayouts = set_layouts,
	};
	VkPipelineLayout pipeline_layout;
	CHECK(vkCreatePipelineLayout(device, &pipeline_layout_info, NULL,
				     &pipeline_layout));

	/* Only describes the target; no image or framebuffer is created. LOAD fits a pass that blends
	   over what is already there, and it rules out UNDEFINED as the initial layout, which would
	   let the contents be discarded. */
	VkAttachmentDescription attachment = {
		.format = VK_FORMAT_R8G8B8A8_UNORM,
		.samples = VK_SAMPLE_COUNT_1_BIT,
		.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD,
		.storeOp = VK_ATTACHMENT_STORE_OP_STORE,
		.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
		.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
		.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
		.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
	};
	VkAttachmentReference colour = {
		0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
	VkSubpassDescription subpass = {
		.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
		.colorAttachmentCount = 1,
		.pColorAttachments = &colour,
	};
	VkRenderPassCreateInfo render_pass_info = {
		.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
		.attachmentCount = 1,
		.pAttachments = &attachment,
		.subpassCount = 1,
		.pSubpasses = &subpass,
	};
	VkRenderPass render_pass;
	CHECK(vkCreateRenderPass(device, &render_pass_info, NULL, &render_pass));

	/* Both modules have to name their entry point "main". */
	VkPipelineShaderStageCreateInfo stages[2] = {
		{.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
		 .stage = VK_SHADER_STAGE_VERTEX_BIT,
		 .module = modules[0],
		 .pName = "main"},
		{.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
		 .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
		 .module = modules[1],
		 .pName = "main"},
	};
	VkVertexInputAttributeDescription attributes[32];
	uint32_t attribute_count = 0;
	for (uint32_t l = 0; l < 32; l++)
		if (layout.input_locations & (1u << l))
			attributes[attribute_count++] =
				(VkVertexInputAttributeDescription){
					.location = l,
					.binding = 0,
					.format = VK_FORMAT_R32G32B32A32_SFLOAT,
					.offset = 16 * attribute_count,
				};
	/* Each input is four floats, 16 bytes, so two inputs give a stride of 32. With no inputs the
	   description is still filled in, but the binding count below is 0 and it goes unused. */
	VkVertexInputBindingDescription vertex_binding = {
		.binding = 0,
		.stride = 16 * (attribute_count ? attribute_count : 1),
		.inputRate = VK_VERTEX_INPUT_RATE_VERTEX,
	};
	VkPipelineVertexInputStateCreateInfo vertex_input = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
		.vertexBindingDescriptionCount = attribute_count ? 1 : 0,
		.pVertexBindingDescriptions = &vertex_binding,
		.vertexAttributeDescriptionCount = attribute_count,
		.pVertexAttributeDescriptions = attributes,
	};
	VkPipelineInputAssemblyStateCreateInfo assembly = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
		.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
	};
	/* Only the counts are given. The rectangles may stay null because viewport and scissor are
	   both declared dynamic below; taking either off that list would require a real one here. */
	VkPipelineViewportStateCreateInfo viewport = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
		.viewportCount = 1,
		.scissorCount = 1,
	};
	/* Nothing is culled, so the winding order has no effect. The line width must be 1.0 even
	   though no lines are drawn, as wide lines are a feature this device doesn't enable. */
	VkPipelineRasterizationStateCreateInfo raster = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
		.polygonMode = VK_POLYGON_MODE_FILL,
		.cullMode = VK_CULL_MODE_NONE,
		.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE,
		.lineWidth = 1.0f,
	};
	VkPipelineMultisampleStateCreateInfo multisample = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
		.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT,
	};
	/* libobs draws a filter's pass blended, premultiplied over. */
	VkPipelineColorBlendAttachmentState blend_attachment = {
		.blendEnable = VK_TRUE,
		.srcColorBlendFactor = VK_BLEND_FACTOR_ONE,
		.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
		.colorBlendOp = VK_BLEND_OP_ADD,
		.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
		.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
		.alphaBlendOp = VK_BLEND_OP_ADD,
		.colorWriteMask = 0xf,
	};
	VkPipelineColorBlendStateCreateInfo blend = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
		.attachmentCount = 1,
		.pAttachments = &blend_attachment,
	};
	VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT,
					   VK_DYNAMIC_STATE_SCISSOR};
	VkPipelineDynamicStateCreateInfo dynamic = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
		.dynamicStateCount = 2,
		.pDynamicStates = dynamic_states,
	};
	/* The statistics may be queried only if the pipeline was created with the first flag, and the
	   internal representations only with the second, which is set just for --ir. There is no depth
	   state because the subpass has no depth attachment. */
	VkGraphicsPipelineCreateInfo pipeline_info = {
		.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
		.flags = VK_PIPELINE_CREATE_CAPTURE_STATISTICS_BIT_KHR |
			 (ir_path ? VK_PIPELINE_CREATE_CAPTURE_INTERNAL_REPRESENTATIONS_BIT_KHR
				  : 0),
		.stageCount = 2,
		.pStages = stages,
		.pVertexInputState = &vertex_input,
		.pInputAssemblyState = &assembly,
		.pViewportState = &viewport,
		.pRasterizationState = &raster,
		.pMultisampleState = &multisample,
		.pColorBlendState = &blend,
		.pDynamicState = &dynamic,
		.layout = pipeline_layout,
		.renderPass = render_pass,
	};
	VkPipeline pipeline;
	CHECK(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1,
					&pipeline_info, NULL, &pipeline));

	VkPipelineInfoKHR info = {
		.sType = VK_STRUCTURE_TYPE_PIPELINE_INFO_KHR,
		.pipeline = pipeline,
	};
	/* Asked twice: first for the number, then for the contents. Vulkan requires sType to be set in
	   each element before the second call, although the elements are output. */
	uint32_t executables = 0;
	CHECK(get_executables(device, &info, &executables, NULL));
	VkPipelineExecutablePropertiesKHR *props =
		calloc(executables ? executables : 1, sizeof *props);
	for (uint32_t i = 0; i < executables; i++)
		props[i].sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_PROPERTIES_KHR;
	CHECK(get_executables(device, &info, &executables, props));
	/* Opened only once the pipeline has compiled, so a failure before this point leaves an
	   existing file as it was. */
	FILE *ir = NULL;
	if (ir_path && !(ir = fopen(ir_path, "w")))
		die("cannot write %s", ir_path);

	for (uint32_t e = 0; e < executables; e++) {
		VkPipelineExecutableInfoKHR exec = {
			.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INFO_KHR,
			.pipeline = pipeline,
			.executableIndex = e,
		};
		uint32_t n = 0;
		CHECK(get_statistics(device, &exec, &n, NULL));
		VkPipelineExecutableStatisticKHR *stats =
			calloc(n ? n : 1, sizeof *stats);
		for (uint32_t i = 0; i < n; i++)
			stats[i].sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_STATISTIC_KHR;
		CHECK(get_statistics(device, &exec, &n, stats));
		for (uint32_t i = 0; i < n; i++) {
			printf("stat\t%u\t%s\t", e, stage_name(props[e].stages));
			print_field(props[e].name);
			putchar('\t');
			print_field(stats[i].name);
			putchar('\t');
			/* The value is a union, and format tells which member the driver filled. An unknown
			   format prints "?", so the line keeps its number of fields. */
			switch (stats[i].format) {
			case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_BOOL32_KHR:
				printf("%u", stats[i].value.b32 ? 1u : 0u);
				break;
			case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_INT64_KHR:
				printf("%lld", (long long)stats[i].value.i64);
				break;
			case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_UINT64_KHR:
				printf("%llu", (unsigned long long)stats[i].value.u64);
				break;
			case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_FLOAT64_KHR:
				/* Six significant digits: 1234567 is printed as 1.23457e+06. */
				printf("%g", stats[i].value.f64);
				break;
			default:
				fputs("?", stdout);
			}
			putchar('\n');
		}
		free(stats);

		/* The statistics are already freed here, so skipping the rest leaks nothing. */
		if (!ir)
			continue;
		/* Takes three calls: the first gives the number, the second, with pData still null from
		   calloc, the size of each representation, and the third fills the buffers allocated in
		   between. */
		CHECK(get_irs(device, &exec, &n, NULL));
		VkPipelineExecutableInternalRepresentationKHR *irs =
			calloc(n ? n : 1, sizeof *irs);
		for (uint32_t i = 0; i < n; i++)
			irs[i].sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INTERNAL_REPRESENTATION_KHR;
		CHECK(get_irs(device, &exec, &n, irs));
		for (uint32_t i = 0; i < n; i++) {
			irs[i].pData = malloc(irs[i].dataSize ? irs[i].dataSize : 1);
		}
		/* VK_INCOMPLETE is accepted here, so a representation that was cut short is still written
		   as far as it goes. */
		VkResult result = get_irs(device, &exec, &n, irs);
		if (result != VK_SUCCESS && result != VK_INCOMPLETE)
			die("vkGetPipelineExecutableInternalRepresentationsKHR failed (%d)",
			    (int)result);
		/* Text is written up to its terminating null, and never beyond dataSize if there is none.
		   A binary representation leaves only its heading and an empty line, but its buffer is
		   freed all the same. */
		for (uint32_t i = 0; i < n; i++) {
			fprintf(ir, "=== %s: %s\n", props[e].name, irs[i].name);
			if (irs[i].isText)
				fwrite(irs[i].pData, 1,
				       irs[i].dataSize ? strnlen(irs[i].pData,
						irs[i].dataSize) : 0, ir);
			fputc('\n', ir);
			free(irs[i].pData);
		}
		free(irs);
	}
	if (ir)
		fclose(ir);
	free(props);

	/* Objects made from the device go before it, and the device before the instance, as Vulkan
	   requires. Runs that end in die skip this and leave the clean-up to process exit. */
	vkDestroyPipeline(device, pipeline, NULL);
	vkDestroyRenderPass(device, render_pass, NULL);
	vkDestroyPipelineLayout(device, pipeline_layout, NULL);
	for (uint32_t s = 0; s < sets; s++)
		vkDestroyDescriptorSetLayout(device, set_layouts[s], NULL);
	vkDestroyShaderModule(device, modules[0], NULL);
	vkDestroyShaderModule(device, modules[1], NULL);
	vkDestroyDevice(device, NULL);
	vkDestroyInstance(instance, NULL);
	return 0;
}
